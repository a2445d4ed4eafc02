#include "platform/FolderRemoval.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace Platform {

namespace {

[[noreturn]] void ThrowRemovalError(const char* what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

std::vector<std::string> ListEntries(int folderFd, const std::filesystem::path& display) {
    // fdopendir takes over the descriptor it is given, so hand it a duplicate.
    const int listing = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (listing < 0) {
        ThrowRemovalError("Cannot list the folder", display, errno);
    }
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        const int error = errno;
        ::close(listing);
        ThrowRemovalError("Cannot list the folder", display, error);
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            const int error = errno;
            ::closedir(dir);
            if (error != 0) {
                ThrowRemovalError("Cannot list the folder", display, error);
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
void RemoveEntryAt(int parentFd, const std::string& name, const std::filesystem::path& display) {
    const int folderFd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) {
        const int error = errno;
        if (error != ENOTDIR && error != ELOOP) {
            if (error == ENOENT) {
                return;
            }
            ThrowRemovalError("Cannot open the folder", display, error);
        }
        if (::unlinkat(parentFd, name.c_str(), 0) != 0 && errno != ENOENT) {
            ThrowRemovalError("Cannot delete the file", display, errno);
        }
        return;
    }
    {
        const Descriptor folder(folderFd);
        for (const auto& child : ListEntries(folder.Get(), display)) {
            RemoveEntryAt(folder.Get(), child, display / child);
        }
    }
    if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        ThrowRemovalError("Cannot delete the folder", display, errno);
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
        ThrowRemovalError("Cannot delete the folder", path, EINVAL);
    }
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return;
        }
        ThrowRemovalError("Cannot examine the folder", target, errno);
    }
    if (S_ISLNK(info.st_mode)) {
        if (::unlink(target.c_str()) != 0 && errno != ENOENT) {
            ThrowRemovalError("Cannot delete the link", target, errno);
        }
        return;
    }
    if (!S_ISDIR(info.st_mode)) {
        ThrowRemovalError("Cannot delete the folder", target, ENOTDIR);
    }
    const auto parent = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        ThrowRemovalError("Cannot open the folder", parent, errno);
    }
    const Descriptor parentFolder(parentFd);
    RemoveEntryAt(parentFolder.Get(), name.string(), target);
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
