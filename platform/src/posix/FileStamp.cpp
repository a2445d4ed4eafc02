/*
 * Captures a file's identity and change marks (device, inode, size, and modification and
 * status-change times in nanoseconds). It reads them by path through stat, by name under a folder
 * descriptor without following links, or from an open descriptor; every failure gives an empty
 * optional.
 */
#include "platform/FileStamp.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace Platform {

namespace {

FileStamp StampFrom(const struct stat& info) {
    // Seconds are scaled to nanoseconds: tv_sec 2 with tv_nsec 5 gives 2000000005.
    return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::int64_t>(info.st_size),
                     std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec,
                     std::int64_t{info.st_ctim.tv_sec} * 1000000000 + info.st_ctim.tv_nsec};
}

}  // namespace

std::optional<FileStamp> StampOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return StampFrom(info);
}

std::optional<FileStamp> StampOfFileAt(int folderFd, const std::string& name, EntryKind& kind) {
    struct stat info {};
    if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        // Only a missing entry or path component counts as Missing; a link, folder or device is
        // Other.
        kind = errno == ENOENT || errno == ENOTDIR ? EntryKind::Missing : EntryKind::Other;
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        kind = EntryKind::Other;
        return std::nullopt;
    }
    kind = EntryKind::RegularFile;
    return StampFrom(info);
}

std::optional<FileStamp> StampOfDescriptor(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return std::nullopt;
    }
    return StampFrom(info);
}

}  // namespace Platform
