#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "platform/Digest.h"
#include "platform/Explained.h"

namespace Platform {

NamedMutex::NamedMutex(std::string_view name)
    : NamedMutex(name, name.empty() ? std::filesystem::path() : DefaultLockFolder()) {}

NamedMutex::NamedMutex(std::string_view name, const std::filesystem::path& lockFolder) : name_(name) {
    if (name_.empty()) {
        // Nobody else can find an unnamed mutex, so there is nothing to lock: it is simply held.
        owned_ = true;
        return;
    }
    const auto path = lockFolder / LockFileName(name_);
    // O_NOFOLLOW: in a shared temporary folder another user could plant a link in the file's place.
    // O_CLOEXEC: a started game must not inherit the descriptor, or the hold would outlive the launcher.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) {
        throw ExplainedSystemError(errno,
                                   "Cannot open the lock file " + path.string() +
                                       " that keeps two copies of the game from running at once",
                                   "LockFileCannotBeOpened", {path.string()});
    }
    // flock belongs to this open file description, so a second handle in this process (its own open) is
    // refused just as another process is, and the kernel drops the lock when the last descriptor closes or
    // the holder dies.
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK) {
            throw ExplainedSystemError(error, "Cannot lock the file " + path.string(),
                                       "LockFileCannotBeLocked", {path.string()});
        }
        alreadyExisted_ = true;
        return;
    }
    fd_ = fd;
    owned_ = true;
}

NamedMutex::~NamedMutex() {
    Close();
}

void NamedMutex::Close() noexcept {
    // The lock file stays: removing it would let a newcomer lock a fresh file while an older handle still
    // holds the unlinked one.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    owned_ = false;
}

std::filesystem::path NamedMutex::DefaultLockFolder() {
    return PrivateLockFolder("/run/user", "/tmp");
}

std::filesystem::path NamedMutex::PrivateLockFolder(const std::filesystem::path& runtimeRoot,
                                                    const std::filesystem::path& sharedTemporary) {
    const uid_t user = ::geteuid();
    // The session's runtime folder, found by the user id alone: two launchers of one user must meet in the
    // same folder whatever their environment says. Used only when it is a real folder of this user's that
    // nobody else may write to.
    auto runtime = runtimeRoot / std::to_string(user);
    struct stat info {};
    if (::lstat(runtime.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == user &&
        (info.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
        return runtime;
    }
    // Else a folder of the user's own in the shared temporary folder. Another user could have made it
    // first, or put a link in its place: such a folder is refused, never used.
    auto folder = sharedTemporary / ("fenwick-" + std::to_string(user));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw ExplainedSystemError(errno,
                                   "Cannot create the folder " + folder.string() +
                                       " that keeps two copies of a game from running at once",
                                   "LockFolderCannotBeCreated", {folder.string()});
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_uid != user) {
        const int error = fd < 0 ? errno : EPERM;
        if (fd >= 0) {
            ::close(fd);
        }
        throw ExplainedSystemError(
            error,
            "The folder " + folder.string() +
                " that keeps two copies of a game from running at once is not your own "
                "folder; remove it and start the game again",
            "LockFolderNotYours", {folder.string()});
    }
    // The user's own folder, loosened by hand: tighten it again so nobody else can plant lock files in it.
    const bool tightened = (info.st_mode & 077) == 0 || ::fchmod(fd, 0700) == 0;
    ::close(fd);
    if (!tightened) {
        throw ExplainedSystemError(errno, "Cannot make the folder " + folder.string() + " private to you",
                                   "LockFolderCannotBeMadePrivate", {folder.string()});
    }
    return folder;
}

std::string NamedMutex::LockFileName(std::string_view name) {
    // The user id keeps users of a shared temporary folder apart, as a session-local name would be.
    return "fenwick-mutex-" + std::to_string(::geteuid()) + "-" + Sha256Hex(name) + ".lock";
}

}  // namespace Platform
