#include "platform/FileStream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/Explained.h"

namespace Platform {

namespace {

[[noreturn]] void ThrowFileError(const char* what, const char* messageId, const std::filesystem::path& path,
                                 int error) {
    throw ExplainedFilesystemError(what, path, std::error_code(error, std::generic_category()), messageId);
}

}  // namespace

std::optional<std::vector<std::string>> NamesBeneath(std::string_view relative) {
    if (relative.empty() || relative.front() == '/') {
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (std::string_view rest = relative; !rest.empty();) {
        const auto slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (name == "..") {
            return std::nullopt;
        }
        if (!name.empty() && name != ".") {
            names.emplace_back(name);
        }
    }
    return names;
}

FileStream::FileStream(const std::filesystem::path& path, std::size_t bufferSize, Pipes pipes)
    : path_(path), bufferSize_(std::max<std::size_t>(bufferSize, 1)) {
    // Without blocking: a FIFO in a file's place would hold the open up until someone writes to it, and the
    // thread with it, beyond the reach of any cancellation.
    fd_ = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd_.Get() < 0) {
        ThrowFileError("Cannot open the file", "FileCannotBeOpened", path_, errno);
    }
    const int fd = fd_.Get();
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) != 0 ||
        (S_ISREG(info.st_mode) && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
        error = errno;
    } else if (S_ISDIR(info.st_mode)) {
        error = EISDIR;
    }
    pipe_ = error == 0 && S_ISFIFO(info.st_mode) && pipes == Pipes::WaitCancellably;
    // Thrown from here, the descriptor closes with the half-made stream.
    if (error != 0 || (!S_ISREG(info.st_mode) && !pipe_)) {
        if (error != 0) {
            ThrowFileError("Cannot open the file", "FileCannotBeOpened", path_, error);
        }
        // No system error: a FIFO or a device in a file's place is refused on purpose.
        throw ExplainedFilesystemError("Expected a regular file at", path_, std::error_code(),
                                       "FileExpected");
    }
    // Every reader goes front to back; tell the kernel so it reads ahead generously.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    buffer_ = std::make_unique<std::uint8_t[]>(bufferSize_);
}

FileStream::FileStream(UniqueFd fd, const std::filesystem::path& path, std::size_t bufferSize)
    : path_(path), fd_(std::move(fd)), bufferSize_(std::max<std::size_t>(bufferSize, 1)) {
    ::posix_fadvise(fd_.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    buffer_ = std::make_unique<std::uint8_t[]>(bufferSize_);
}

FileBeneath FileStream::OpenBeneath(const std::filesystem::path& folder, const std::string& relative,
                                    std::size_t bufferSize) {
    const std::filesystem::path path = folder / relative;
    FileBeneath result;
    result.Kind = BeneathKind::Other;
    const auto walked = NamesBeneath(relative);
    if (!walked) {
        return result;
    }
    const std::vector<std::string>& names = *walked;
    if (names.empty()) {
        result.Kind = BeneathKind::Missing;  // the folder itself: no file stands there
        return result;
    }
    // The folder itself comes from the configuration and is opened as named.
    UniqueFd current(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (current.Get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            result.Kind = BeneathKind::Missing;
            return result;
        }
        ThrowFileError("Cannot open the folder", "FolderCannotBeOpened", folder, errno);
    }
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        UniqueFd next(
            ::openat(current.Get(), names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.Get() < 0) {
            const int error = errno;
            struct stat info {};
            if (error == ELOOP ||
                (::fstatat(current.Get(), names[i].c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISLNK(info.st_mode))) {
                return result;  // a link on the way is not followed
            }
            if (error == ENOENT || error == ENOTDIR) {
                result.Kind = BeneathKind::Missing;
                return result;
            }
            ThrowFileError("Cannot open a folder on the way to", "FolderOnTheWayCannotBeOpened", path, error);
        }
        current = std::move(next);
    }
    const std::string& leaf = names.back();
    struct stat info {};
    // Looked at before it is opened: opening a device can do more than read it.
    if (::fstatat(current.Get(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            result.Kind = BeneathKind::Missing;
            return result;
        }
        ThrowFileError("Cannot examine the file", "FileCannotBeExamined", path, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        result.Kind = BeneathKind::Missing;
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        return result;
    }
    // Without blocking, so that whatever was swapped in since the look (a FIFO) cannot hold the open up.
    UniqueFd file(
        ::openat(current.Get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.Get() < 0) {
        if (errno == ELOOP) {
            return result;
        }
        ThrowFileError("Cannot open the file", "FileCannotBeOpened", path, errno);
    }
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return result;
    }
    ::fcntl(file.Get(), F_SETFL, ::fcntl(file.Get(), F_GETFL) & ~O_NONBLOCK);
    result.Kind = BeneathKind::RegularFile;
    result.Stream.reset(new FileStream(std::move(file), path, bufferSize));
    return result;
}

std::size_t FileStream::ReadRaw(std::uint8_t* data, std::size_t size, const std::stop_token& token) {
    for (;;) {
        if (pipe_) {
            // Until a writer has come, a FIFO reads as ended, and poll waits (no hang-up yet): wait here, a
            // slice at a time, so that a cancellation ends the wait.
            pollfd wanted{fd_.Get(), POLLIN, 0};
            const int ready = ::poll(&wanted, 1, 100);
            if (ready < 0 && errno != EINTR) {
                ThrowFileError("Cannot read the file", "FileCannotBeRead", path_, errno);
            }
            if (ready <= 0) {
                ThrowIfCancellationRequested(token);
                continue;
            }
        }
        const ssize_t n = ::read(fd_.Get(), data, size);
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR && !(pipe_ && errno == EAGAIN)) {
            ThrowFileError("Cannot read the file", "FileCannotBeRead", path_, errno);
        }
    }
}

std::size_t FileStream::Read(std::span<std::uint8_t> buffer, std::stop_token token) {
    if (buffer.empty()) {
        return 0;
    }
    ThrowIfCancellationRequested(token);
    if (bufferBegin_ == bufferEnd_) {
        // Large reads bypass the buffer; small ones are served from a full buffer.
        if (buffer.size() >= bufferSize_) {
            return ReadRaw(buffer.data(), buffer.size(), token);
        }
        bufferBegin_ = 0;
        bufferEnd_ = ReadRaw(buffer_.get(), bufferSize_, token);
        if (bufferEnd_ == 0) {
            return 0;
        }
    }
    const std::size_t n = std::min(buffer.size(), bufferEnd_ - bufferBegin_);
    std::memcpy(buffer.data(), buffer_.get() + bufferBegin_, n);
    bufferBegin_ += n;
    return n;
}

}  // namespace Platform
