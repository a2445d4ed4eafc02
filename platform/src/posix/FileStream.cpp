#include "platform/FileStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace Platform {

namespace {

[[noreturn]] void ThrowFileError(const char* what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

}  // namespace

FileStream::FileStream(const std::filesystem::path& path, std::size_t bufferSize)
    : path_(path), bufferSize_(std::max<std::size_t>(bufferSize, 1)) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
        ThrowFileError("Cannot open the file", path_, errno);
    }
    // Every reader goes front to back; tell the kernel so it reads ahead generously.
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    buffer_ = std::make_unique<std::uint8_t[]>(bufferSize_);
}

FileStream::~FileStream() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::size_t FileStream::ReadRaw(std::uint8_t* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd_, data, size);
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            ThrowFileError("Cannot read the file", path_, errno);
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
            return ReadRaw(buffer.data(), buffer.size());
        }
        bufferBegin_ = 0;
        bufferEnd_ = ReadRaw(buffer_.get(), bufferSize_);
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
