#include "platform/FolderClaim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>
#include <utility>

#include "platform/Explained.h"

namespace Platform {

namespace {

[[noreturn]] void Fail(const char* what, const char* messageId, const std::filesystem::path& file,
                       int error) {
    throw ExplainedFilesystemError(what, file, std::error_code(error, std::generic_category()), messageId);
}

}  // namespace

FolderClaim FolderClaim::Create(const std::filesystem::path& file, std::string_view text) {
    // Not close-on-exec: the game started later inherits the descriptor, and with it the lock, so a folder
    // that a game still reads is never taken for abandoned, even when its launcher was killed.
    UniqueFd descriptor(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644));
    if (descriptor.Get() < 0) {
        Fail("cannot create file", "FileCannotBeCreated", file, errno);
    }
    if (::flock(descriptor.Get(), LOCK_EX | LOCK_NB) != 0) {
        Fail("cannot lock file", "FileCannotBeLocked", file, errno);
    }
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor.Get(), text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail("cannot write file", "FileCannotBeWritten", file, errno);
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return FolderClaim(std::move(descriptor));
}

bool FolderClaim::IsAbandoned(const std::filesystem::path& file, std::chrono::seconds minimumAge) {
    const UniqueFd descriptor(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (descriptor.Get() < 0) {
        return false;
    }
    struct stat status {};
    const bool abandoned =
        ::fstat(descriptor.Get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
        std::time(nullptr) - status.st_mtime >= static_cast<std::time_t>(minimumAge.count());
    // The lock taken here is dropped with the descriptor; while it is held, nobody else holds the claim.
    return abandoned && ::flock(descriptor.Get(), LOCK_EX | LOCK_NB) == 0;
}

}  // namespace Platform
