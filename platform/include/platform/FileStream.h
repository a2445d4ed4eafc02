#pragma once

#include <filesystem>

#include "platform/Stream.h"

namespace Platform {

// A read-only stream over an existing file, read front to back through a buffer of the given size.
// Failures to open or read are std::filesystem::filesystem_error carrying the path.
class FileStream final : public Stream {
public:
    static constexpr std::size_t DefaultBufferSize = 4096;

    explicit FileStream(const std::filesystem::path& path, std::size_t bufferSize = DefaultBufferSize);
    ~FileStream() override;

    std::size_t Read(std::span<std::uint8_t> buffer, std::stop_token token = {}) override;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::size_t ReadRaw(std::uint8_t* data, std::size_t size);

    std::filesystem::path path_;
    int fd_ = -1;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t bufferSize_;
    std::size_t bufferBegin_ = 0;
    std::size_t bufferEnd_ = 0;
};

}  // namespace Platform
