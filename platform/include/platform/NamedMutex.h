// A lock that one process at a time may hold under a given name, so a second copy of the launcher for the
// same game can tell that the first is still running.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/FileDescriptors.h"

namespace Platform {

// Created owned by its creator, or, when another handle (in this process or another) already holds the name,
// created without ownership and reporting AlreadyExisted(). The hold lasts until Close() or destruction, and
// the operating system ends it when the holding process dies, so a crash leaves nothing stale behind.
//
// The name is never used as a path: the lock file's name is a digest of it, inside LockFolder(). An empty
// name gives an unnamed mutex, which never exists already and touches no file.
class NamedMutex {
public:
    // Uses DefaultLockFolder(). Failures to create or open the lock file are std::system_error.
    explicit NamedMutex(std::string_view name);
    NamedMutex(std::string_view name, const std::filesystem::path& lockFolder);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    const std::string& Name() const { return name_; }

    // True when the name was held by another handle at creation; this handle then owns nothing.
    bool AlreadyExisted() const { return alreadyExisted_; }

    // True while this handle holds the name.
    bool IsOwned() const { return owned_; }

    // Closes the handle, ending the hold without any other step. Further calls do nothing.
    void Close() noexcept;

    // PrivateLockFolder("/run/user", UserHomeFolder(), $HOME). It depends on the user alone, not on the
    // environment, so every launcher of one user finds the same folder; only where the user's home cannot
    // hold it (an account made without its home, a container) does $HOME count.
    static std::filesystem::path DefaultLockFolder();

    // The effective user's home folder from the password database; $HOME only for a user it does not know.
    static std::filesystem::path UserHomeFolder();

    // runtimeRoot/<uid> when that is a folder (not a link) owned by the effective user that nobody else may
    // write to; else home/.local/state/fenwick-locks, created 0700 when missing, tightened to 0700 when the
    // user loosened it, and refused (std::system_error) when it is a link or belongs to someone else. When
    // home cannot hold that folder (it does not exist, say), the same folder in otherHome instead, if
    // otherHome is given and is a folder owned by the effective user that nobody else may write to;
    // otherwise home's error. Never a folder in a shared place, where another user could plant or remove it.
    static std::filesystem::path PrivateLockFolder(const std::filesystem::path& runtimeRoot,
                                                   const std::filesystem::path& home,
                                                   const std::filesystem::path& otherHome = {});

    // The lock file's name for a mutex name: a fixed prefix, the user id and the SHA-256 digest of the name
    // in hexadecimal. Only [0-9a-z.-] appear in it.
    static std::string LockFileName(std::string_view name);

private:
    std::string name_;
    bool alreadyExisted_ = false;
    bool owned_ = false;
    UniqueFd fd_;
};

}  // namespace Platform
