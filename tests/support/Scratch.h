// A scratch folder of a test's own, removed with everything in it when the test ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace Support {

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

// Writes bytes or text to a file, creating its parent folders.
void WriteFile(const std::filesystem::path& path, std::string_view text);
void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path);
// The whole file as text; empty when it cannot be read, as with a log its program has not written yet.
std::string ReadText(const std::filesystem::path& path);

// Every symbolic link below root (none followed on the way) that leads outside root when followed through
// every link on its way, as a program opening or creating a file through it would be led. A link caught in a
// loop leads nowhere and is not listed.
std::vector<std::filesystem::path> LinksLeadingOutside(const std::filesystem::path& root);

// The shared reference files (../shared/testdata), or an empty path when they are not there.
std::filesystem::path SharedTestData();

}  // namespace Support
