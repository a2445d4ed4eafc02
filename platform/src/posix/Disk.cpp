/*
 * Answers questions about the disk under a path: which mount point holds it, whether a folder
 * exists, how many bytes are free, and whether the process may read, write and enter a folder.
 * RootOf climbs to the nearest existing ancestor and resolves it. It then picks the deepest
 * matching entry of the process's mount table, or, when the table cannot be read or has no match,
 * climbs while the device number stays the same. Failed system calls surface as
 * ExplainedFilesystemError carrying errno and a message id.
 */
#include "platform/Disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "platform/Explained.h"

namespace Platform {

namespace {

[[noreturn]] void ThrowFileError(const char* what, const char* messageId, const std::filesystem::path& path,
                                 int error) {
    throw ExplainedFilesystemError(what, path, std::error_code(error, std::generic_category()), messageId);
}

// Mount points in mountinfo escape blanks, tabs, line ends and backslashes as three octal digits.
std::string UnescapeMountPoint(const std::string& text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The first digit is held to 0-3 so the value fits a byte: "\040" gives 0*64+4*8+0 = 32,
        // and the four characters become one.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' &&
            text[i + 2] >= '0' && text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
            result +=
                static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        } else {
            result += text[i];
        }
    }
    return result;
}

// The character after the prefix must end the path or be a slash, so "/home2" is not within
// "/home"; the root holds every path.
bool IsWithin(const std::string& path, const std::string& folder) {
    if (folder == "/") {
        return true;
    }
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

// The deepest mount point that holds path; of equal ones the last listed, which is mounted on top.
std::optional<std::filesystem::path> MountPointFromTable(const std::string& path) {
    std::ifstream table("/proc/self/mountinfo");
    if (!table) {
        return std::nullopt;
    }
    std::optional<std::string> best;
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        // The fifth field is the mount point; lines with fewer fields are skipped.
        if (!(fields >> id >> parent >> device >> root >> mountPoint)) {
            continue;
        }
        const std::string point = UnescapeMountPoint(mountPoint);
        if (IsWithin(path, point) && (!best || point.size() >= best->size())) {
            best = point;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return std::filesystem::path(*best);
}

// Without the mount table: climb while the device stays the same.
std::filesystem::path MountPointByDevice(const std::filesystem::path& path) {
    // Throws if the path itself cannot be examined. It stops at the root, which has no relative
    // part, or below the first parent that cannot be examined or lies on another device.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        ThrowFileError("Cannot examine", "EntryCannotBeExamined", path, errno);
    }
    std::filesystem::path current = path;
    while (current.has_relative_path()) {
        const auto parent = current.parent_path();
        struct stat parentInfo {};
        if (::stat(parent.c_str(), &parentInfo) != 0 || parentInfo.st_dev != info.st_dev) {
            break;
        }
        current = parent;
    }
    return current;
}

}  // namespace

// Climbs first because the path may not exist yet, and a lookup error counts as absent. canonical
// then resolves links, and throws std::filesystem::filesystem_error if even the ancestor found
// cannot be resolved.
std::filesystem::path Disk::RootOf(const std::filesystem::path& path) {
    std::filesystem::path existing = std::filesystem::absolute(path).lexically_normal();
    std::error_code error;
    while (!std::filesystem::exists(existing, error) && existing.has_relative_path()) {
        existing = existing.parent_path();
    }
    const auto resolved = std::filesystem::canonical(existing);
    if (auto point = MountPointFromTable(resolved.string())) {
        return *point;
    }
    return MountPointByDevice(resolved);
}

bool Disk::FolderExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// f_bavail counts the blocks open to unprivileged users and f_frsize gives their size; a product
// past the int64_t range is clamped to its maximum instead of wrapping.
std::int64_t Disk::FreeBytes(const std::filesystem::path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) {
        ThrowFileError("Cannot read the free space on", "FreeSpaceCannotBeRead", path, errno);
    }
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(info.f_bavail),
                               static_cast<std::uint64_t>(info.f_frsize), &bytes) ||
        bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(bytes);
}

// Throws when the path cannot be examined or is not a folder; returns false only for EACCES, EPERM
// and EROFS, and throws for any other failure of the check.
bool Disk::HasFullAccess(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        ThrowFileError("Cannot examine", "EntryCannotBeExamined", path, errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        ThrowFileError("Expected a folder at", "FolderExpected", path, ENOTDIR);
    }
    // The effective ids decide what the process may do, as opposed to the real ids that access() would use.
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK | X_OK, AT_EACCESS) == 0) {
        return true;
    }
    const int error = errno;
    if (error == EACCES || error == EPERM || error == EROFS) {
        return false;
    }
    ThrowFileError("Cannot check access to", "AccessCannotBeChecked", path, error);
}

}  // namespace Platform
