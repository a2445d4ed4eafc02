#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "PasswordDatabase.h"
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
    // O_NOFOLLOW: the lock folder is the caller's to give, and a link in the file's place must not send the
    // lock somewhere else.
    // O_CLOEXEC: a started game must not inherit the descriptor, or the hold would outlive the launcher.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    if (fd.Get() < 0) {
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
        result = ::flock(fd.Get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        if (error != EWOULDBLOCK) {
            throw ExplainedSystemError(error, "Cannot lock the file " + path.string(),
                                       "LockFileCannotBeLocked", {path.string()});
        }
        alreadyExisted_ = true;
        return;
    }
    fd_ = std::move(fd);
    owned_ = true;
}

NamedMutex::~NamedMutex() {
    Close();
}

void NamedMutex::Close() noexcept {
    // The lock file stays: removing it would let a newcomer lock a fresh file while an older handle still
    // holds the unlinked one.
    fd_ = UniqueFd();
    owned_ = false;
}

namespace {

// A folder of the effective user's own that no other account may write to, and so may plant nothing in.
bool IsOwnUnsharedFolder(const std::filesystem::path& folder) {
    struct stat info {};
    return folder.is_absolute() && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// home/.local/state/fenwick-locks, made or mended as PrivateLockFolder says.
std::filesystem::path LockFolderIn(const std::filesystem::path& home);

}  // namespace

std::filesystem::path NamedMutex::DefaultLockFolder() {
    const char* environmentHome = std::getenv("HOME");
    return PrivateLockFolder("/run/user", UserHomeFolder(),
                             environmentHome != nullptr ? environmentHome : std::filesystem::path());
}

std::filesystem::path NamedMutex::UserHomeFolder() {
    // From the password database, as the runtime folder is found by the user id: two launchers of one user
    // meet in the same folder whatever their environments say. Only a user the database does not know (a
    // container's made-up id) falls back on $HOME.
    int error = 0;
    if (const auto home = PasswordDatabaseHome(error); home && home->starts_with('/')) {
        return *home;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    throw ExplainedSystemError(ENOENT,
                               "Cannot find your home folder, where the lock that keeps two copies of a game "
                               "from running at once is kept",
                               "LockHomeFolderUnknown", {});
}

std::filesystem::path NamedMutex::PrivateLockFolder(const std::filesystem::path& runtimeRoot,
                                                    const std::filesystem::path& home,
                                                    const std::filesystem::path& otherHome) {
    const uid_t user = ::geteuid();
    // The session's runtime folder, found by the user id alone. Used only when it is a real folder of this
    // user's that nobody else may write to.
    auto runtime = runtimeRoot / std::to_string(user);
    struct stat info {};
    if (::lstat(runtime.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == user &&
        (info.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
        return runtime;
    }
    // Else a folder in the user's own home (no runtime folder: no login session, su, a container). Never a
    // fixed name in a shared folder such as /tmp, where another user could make the folder first, or put a
    // link in its place, and so keep every launcher of this user from starting.
    try {
        return LockFolderIn(home);
    } catch (const ExplainedSystemError&) {
        // An account made without its home (useradd -M), or one whose home lies elsewhere in a container,
        // can still play where its environment names a home of its own that nobody else shares.
        if (otherHome.empty() || otherHome == home || !IsOwnUnsharedFolder(otherHome)) {
            throw;
        }
    }
    return LockFolderIn(otherHome);
}

namespace {

std::filesystem::path LockFolderIn(const std::filesystem::path& home) {
    const uid_t user = ::geteuid();
    struct stat info {};
    auto folder = home / ".local" / "state" / "fenwick-locks";
    // The folders below the home are made as needed, the home itself never: a home that is not there is
    // no place of the user's own.
    std::error_code made;
    if (std::filesystem::is_directory(home, made)) {
        std::filesystem::create_directories(folder.parent_path(), made);
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw ExplainedSystemError(errno,
                                   "Cannot create the folder " + folder.string() +
                                       " that keeps two copies of a game from running at once",
                                   "LockFolderCannotBeCreated", {folder.string()});
    }
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0 || info.st_uid != user) {
        const int error = fd.Get() < 0 ? errno : EPERM;
        throw ExplainedSystemError(
            error,
            "The folder " + folder.string() +
                " that keeps two copies of a game from running at once is not your own "
                "folder; remove it and start the game again",
            "LockFolderNotYours", {folder.string()});
    }
    // The user's own folder, loosened by hand or made under a umask that took the owner's own rights: set it
    // back to 0700, so that nobody else can plant lock files in it and the launcher can use it.
    if ((info.st_mode & 0777) != 0700 && ::fchmod(fd.Get(), 0700) != 0) {
        const int error = errno;
        throw ExplainedSystemError(error, "Cannot make the folder " + folder.string() + " private to you",
                                   "LockFolderCannotBeMadePrivate", {folder.string()});
    }
    return folder;
}

}  // namespace

std::string NamedMutex::LockFileName(std::string_view name) {
    // The user id keeps the lock files of different users apart, should a folder ever be shared.
    return "fenwick-mutex-" + std::to_string(::geteuid()) + "-" + Sha256Hex(name) + ".lock";
}

}  // namespace Platform
