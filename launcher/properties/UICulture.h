// The user-interface culture that selects the launcher's texts, as a culture name ("el-GR", "en", or "" for
// the invariant culture). Every thread starts from the user's language, read once from the platform's locale
// settings; a thread may choose its own, as tests do.
#pragma once

#include <string>

namespace Corvane::Fenwick {

class UICulture {
public:
    UICulture() = delete;

    // The calling thread's culture.
    static std::string Current();
    // Sets the calling thread's culture; other threads keep theirs.
    static void SetCurrent(std::string name);
    // Returns the calling thread to the user's culture.
    static void ResetCurrent();
    // The user's culture, read once per process.
    static const std::string& UserDefault();
};

// Sets the calling thread's culture for the life of the object, then returns it to what it was.
class ScopedUICulture {
public:
    explicit ScopedUICulture(std::string name);
    ~ScopedUICulture();
    ScopedUICulture(const ScopedUICulture&) = delete;
    ScopedUICulture& operator=(const ScopedUICulture&) = delete;

private:
    std::string previous_;
    bool hadOwn_;
};

}  // namespace Corvane::Fenwick
