// Derives the key of the game's configuration while the launcher's window system starts, instead of after the
// window has loaded: the derivation takes longer than anything else before the configuration is read, and
// depends on nothing but the salt in the file's header. The read takes the key only when it is for the salt
// of the file it reads, and derives anew otherwise, so nothing the player sees depends on it. Wherever the
// configuration is not read with it, the key is let go and wiped.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/LarkspurUtilities.h"

namespace Corvane::Fenwick {

class ConfigurationKeyHeadStart {
public:
    // Reads the salt in the header of the configuration at configPath and starts deriving its key on a thread
    // of its own. Without a regular file holding a whole salt there, nothing starts.
    explicit ConfigurationKeyHeadStart(const std::string& configPath);
    ConfigurationKeyHeadStart(const ConfigurationKeyHeadStart&) = delete;
    ConfigurationKeyHeadStart& operator=(const ConfigurationKeyHeadStart&) = delete;
    // Waits for a derivation still running; its key is wiped as it ends.
    ~ConfigurationKeyHeadStart();

    // Whether a derivation was started.
    bool Started() const { return salt_.has_value(); }

    // The key derived ahead, when it is for the salt of the file that now stands at path; waits until its
    // derivation ends. nullptr otherwise, without waiting. Either way this head start is used up: it keeps no
    // copy of the key, so the caller's is the last one.
    std::shared_ptr<const LarkspurCommon::ProtectedFileKey> Take(const std::string& path);

    // Lets the key go unused: wiped now, or as soon as its derivation ends.
    void Discard();

private:
    struct Result {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        bool wanted = true;
        std::shared_ptr<const LarkspurCommon::ProtectedFileKey> key;
    };

    std::optional<LarkspurCommon::ProtectedFileSalt> salt_;
    std::shared_ptr<Result> result_ = std::make_shared<Result>();
    std::thread derivation_;
};

}  // namespace Corvane::Fenwick
