/*
 * Holds descriptor helpers: an owning wrapper whose destructor and move assignment close what it
 * holds, an open confined beneath a folder descriptor, positioned full writes, comparisons and
 * prefix copies, and linking an unnamed file into a folder. The write, compare and copy helpers
 * use pread, pwrite and explicit copy offsets, so each descriptor's file offset stays where it
 * was. They retry on EINTR and return 0 on success or an errno value.
 */
#include "platform/FileDescriptors.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Platform {

UniqueFd::~UniqueFd() {
    static_cast<void>(Close());
}

// Closes the held descriptor first, its error dropped, then takes over other's; the self check
// keeps a self move from closing the descriptor it would keep.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        static_cast<void>(Close());
        fd_ = other.Release();
    }
    return *this;
}

int UniqueFd::Close() noexcept {
    if (fd_ < 0) {
        return 0;
    }
    // Never tried again, not even after EINTR: the number may already name another thread's new file.
    return ::close(Release()) == 0 ? 0 : errno;
}

// Returns the new descriptor, or -1 with errno set; the resolve flags make the kernel refuse any
// path that leaves folderFd or passes through a symbolic or magic link.
int OpenBeneathWithoutLinks(int folderFd, const char* relative, int flags) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags) | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, folderFd, relative, &how, sizeof how));
}

int WriteFullyAt(int fd, const std::uint8_t* data, std::size_t size, std::int64_t offset) {
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::pwrite(fd, data + written, size - written,
                                   static_cast<off_t>(offset + static_cast<std::int64_t>(written)));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

int CompareAt(int fd, const std::uint8_t* data, std::size_t size, std::int64_t offset, bool atEnd,
              bool& same) {
    constexpr std::size_t Piece = 128 << 10;
    thread_local std::vector<std::uint8_t> buffer(Piece + 1);
    std::size_t compared = 0;
    for (;;) {
        // One byte asked for past the end shows a longer file without another call.
        const std::size_t left = size - compared;
        // With size 10 and atEnd, want is 11: a file of exactly 10 bytes reads short, so same is
        // true, while an 11th byte makes got exceed left, so same is false. Without atEnd, a full
        // read of 10 leads to want 0 next round, and same is true.
        const std::size_t want = std::min(Piece, left) + (atEnd && left <= Piece ? 1 : 0);
        if (want == 0) {
            same = true;
            return 0;
        }
        const ssize_t n = ::pread(fd, buffer.data(), want,
                                  static_cast<off_t>(offset + static_cast<std::int64_t>(compared)));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        const auto got = static_cast<std::size_t>(n);
        if (got > left || (got > 0 && std::memcmp(buffer.data(), data + compared, got) != 0)) {
            same = false;
            return 0;
        }
        compared += got;
        // A regular file reads short only at its end.
        if (got < want) {
            same = compared == size;
            return 0;
        }
    }
}

// Copies bytes [0, length) to the same offsets of toFd, first in the kernel, then through a buffer
// for whatever copy_file_range cannot do between these files; a source ending early gives EIO.
int CopyPrefix(int fromFd, int toFd, std::int64_t length) {
    std::int64_t copied = 0;
    while (copied < length) {
        loff_t from = copied;
        loff_t to = copied;
        const ssize_t n =
            ::copy_file_range(fromFd, &from, toFd, &to, static_cast<std::size_t>(length - copied), 0);
        if (n > 0) {
            copied += n;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0) {
            return EIO;
        }
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            return errno;
        }
        break;  // not between these files: the rest goes through a buffer
    }
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(std::min<std::int64_t>(length - copied, 128 << 10)));
    while (copied < length) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), length - copied));
        const ssize_t n = ::pread(fromFd, buffer.data(), want, static_cast<off_t>(copied));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n == 0 ? EIO : errno;
        }
        if (const int error = WriteFullyAt(toFd, buffer.data(), static_cast<std::size_t>(n), copied)) {
            return error;
        }
        copied += n;
    }
    return 0;
}

// Linking the descriptor itself needs a privilege most processes lack; its /proc entry serves everyone else.
int LinkUnnamedFile(int fileFd, int folderFd, const char* name) {
    // Flipped once for the whole process, after linkat with AT_EMPTY_PATH fails with ENOENT or
    // EPERM, so later calls go straight to the /proc path; unlike the helpers above, failure
    // returns -1 with errno set.
    static std::atomic<bool> direct{true};
    if (direct.load(std::memory_order_relaxed)) {
        if (::linkat(fileFd, "", folderFd, name, AT_EMPTY_PATH) == 0) {
            return 0;
        }
        if (errno != ENOENT && errno != EPERM) {
            return -1;
        }
        direct.store(false, std::memory_order_relaxed);
    }
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fileFd);
    return ::linkat(AT_FDCWD, path, folderFd, name, AT_SYMLINK_FOLLOW);
}

bool CanLinkUnnamedFiles() {
    // Checked once per process and cached.
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

}  // namespace Platform
