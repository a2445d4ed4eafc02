// What the launcher asks about the disk that will hold its cache: where its file system begins, whether that
// is there, how much room the user has on it, and whether the user may work in a folder.
#pragma once

#include <cstdint>
#include <filesystem>

namespace Platform {

class Disk final {
public:
    Disk() = delete;

    // The mount point of the file system that holds path. A path that does not exist yet is judged by its
    // nearest existing folder; a relative one from the current folder. Symbolic links are resolved first.
    static std::filesystem::path RootOf(const std::filesystem::path& path);

    // True when a folder exists at path (a link to one counts); false when not or when it cannot be examined.
    static bool FolderExists(const std::filesystem::path& path);

    // Bytes available to the calling user on the file system that holds path (what is reserved for the
    // superuser left out). A path that cannot be examined is std::filesystem::filesystem_error.
    static std::int64_t FreeBytes(const std::filesystem::path& path);

    // True when this process may list, create and delete entries in, and enter, the folder at path, judged
    // with its effective ids. A missing path, or one that is not a folder, is
    // std::filesystem::filesystem_error.
    static bool HasFullAccess(const std::filesystem::path& path);
};

}  // namespace Platform
