#include "platform/FolderRemoval.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <system_error>
#include <vector>

#include "platform/Explained.h"
#include "platform/FileDescriptors.h"

namespace Platform {

namespace {

[[noreturn]] void ThrowRemovalError(const char* what, const char* messageId,
                                    const std::filesystem::path& path, int error) {
    throw ExplainedFilesystemError(what, path, std::error_code(error, std::generic_category()), messageId);
}

std::vector<std::string> ListEntries(int folderFd, const std::filesystem::path& display) {
    // fdopendir takes over the descriptor it is given, so hand it a duplicate.
    UniqueFd listing(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    if (listing.Get() < 0) {
        ThrowRemovalError("Cannot list the folder", "FolderCannotBeListed", display, errno);
    }
    DIR* dir = ::fdopendir(listing.Get());
    if (dir == nullptr) {
        ThrowRemovalError("Cannot list the folder", "FolderCannotBeListed", display, errno);
    }
    listing.Release();  // closedir closes it
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            const int error = errno;
            ::closedir(dir);
            if (error != 0) {
                ThrowRemovalError("Cannot list the folder", "FolderCannotBeListed", display, error);
            }
            return names;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
}

// Removes the entry name of the folder open at parentFd. A folder is opened without following links, relative
// to its parent, so a link that takes a folder's place is removed as a link, never entered.
//
// The walk holds the descriptor of the folder it is in and no other: going down opens the child relative to
// it, going back up opens "..", which must be the very folder (device and inode) it came from, or the tree
// was moved under the walk and the removal stops. So any depth fits in a few descriptors, and each folder is
// listed once, its names kept until they are handled.
void RemoveEntryAt(int parentFd, const std::string& name, const std::filesystem::path& display) {
    struct Level {
        std::string name;  // in its parent
        dev_t device = 0;
        ino_t inode = 0;
        std::vector<std::string> names;  // still to remove, last first
        std::size_t displayLength = 0;   // of display text up to this folder's parent
    };
    std::string displayText = display.string();
    std::vector<Level> levels;
    UniqueFd current;  // the folder of levels.back(); parentFd stays the caller's
    auto enter = [&](int at, const std::string& child) -> bool {
        UniqueFd folder(::openat(at, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.Get() < 0) {
            const int error = errno;
            if (error == ENOENT) {
                return false;
            }
            if (error != ENOTDIR && error != ELOOP) {
                ThrowRemovalError("Cannot open the folder", "FolderCannotBeOpened", displayText, error);
            }
            if (::unlinkat(at, child.c_str(), 0) != 0 && errno != ENOENT) {
                ThrowRemovalError("Cannot delete the file", "FileCannotBeDeleted", displayText, errno);
            }
            return false;
        }
        struct stat info {};
        if (::fstat(folder.Get(), &info) != 0) {
            const int error = errno;  // before the path is made from displayText
            ThrowRemovalError("Cannot open the folder", "FolderCannotBeOpened", displayText, error);
        }
        std::vector<std::string> names = ListEntries(folder.Get(), displayText);
        current = std::move(folder);
        levels.push_back({child, info.st_dev, info.st_ino, std::move(names), 0});
        return true;
    };
    const std::size_t topLength = displayText.size();
    if (!enter(parentFd, name)) {
        return;
    }
    levels.back().displayLength = topLength;
    while (!levels.empty()) {
        Level& level = levels.back();
        if (!level.names.empty()) {
            const std::string child = std::move(level.names.back());
            level.names.pop_back();
            const std::size_t length = displayText.size();
            displayText += '/';
            displayText += child;
            if (enter(current.Get(), child)) {
                levels.back().displayLength = length;
            } else {
                displayText.resize(length);
            }
            continue;
        }
        // Every name below is gone: back to the parent, then the folder itself.
        const std::string folderName = level.name;
        const std::size_t parentLength = level.displayLength;
        const std::string folderDisplay = displayText;
        levels.pop_back();
        UniqueFd up;
        if (!levels.empty()) {
            up = UniqueFd(::openat(current.Get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            struct stat info {};
            if (up.Get() < 0 || ::fstat(up.Get(), &info) != 0 || info.st_dev != levels.back().device ||
                info.st_ino != levels.back().inode) {
                const int error = up.Get() < 0 ? errno : EXDEV;
                ThrowRemovalError("The folder was moved while it was being deleted",
                                  "FolderMovedWhileDeleted", folderDisplay, error);
            }
        }
        current = std::move(up);
        displayText.resize(parentLength);
        const int parent = levels.empty() ? parentFd : current.Get();
        if (::unlinkat(parent, folderName.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            ThrowRemovalError("Cannot delete the folder", "FolderCannotBeDeleted", folderDisplay, errno);
        }
    }
}

}  // namespace

void RemoveFolderTree(const std::filesystem::path& path) {
    auto target = path.lexically_normal();
    if (!target.has_filename()) {
        target = target.parent_path();  // "a/b/" names the folder b
    }
    const auto name = target.filename();
    if (name.empty() || name == "." || name == "..") {
        ThrowRemovalError("Cannot delete the folder", "FolderCannotBeDeleted", path, EINVAL);
    }
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return;
        }
        ThrowRemovalError("Cannot examine the folder", "FolderCannotBeExamined", target, errno);
    }
    if (S_ISLNK(info.st_mode)) {
        if (::unlink(target.c_str()) != 0 && errno != ENOENT) {
            ThrowRemovalError("Cannot delete the link", "LinkCannotBeDeleted", target, errno);
        }
        return;
    }
    if (!S_ISDIR(info.st_mode)) {
        ThrowRemovalError("Cannot delete the folder", "FolderCannotBeDeleted", target, ENOTDIR);
    }
    const auto parent = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const UniqueFd parentFolder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parentFolder.Get() < 0) {
        ThrowRemovalError("Cannot open the folder", "FolderCannotBeOpened", parent, errno);
    }
    RemoveEntryAt(parentFolder.Get(), name.string(), target);
}

bool RemoveStaleEmptyFolder(const std::filesystem::path& path, std::chrono::seconds minimumAge) {
    const auto name = path.filename();
    const auto parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const UniqueFd parentFolder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    if (name.empty() || parentFolder.Get() < 0 ||
        ::fstatat(parentFolder.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        std::time(nullptr) - info.st_mtime < static_cast<std::time_t>(minimumAge.count())) {
        return false;
    }
    // The system removes a folder this way only while it is empty and not a link, so whatever has come into
    // it, or taken its place, since the look stays.
    return ::unlinkat(parentFolder.Get(), name.c_str(), AT_REMOVEDIR) == 0;
}

bool IsFileSystemRoot(const std::filesystem::path& folder) {
    struct stat self {};
    struct stat parent {};
    if (::stat(folder.c_str(), &self) != 0 || !S_ISDIR(self.st_mode)) {
        return false;
    }
    if (::stat((folder / "..").c_str(), &parent) != 0) {
        return false;
    }
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

}  // namespace Platform
