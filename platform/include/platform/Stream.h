// The byte stream that every layer reads through: files, decryption, decompression and memory all look alike
// to their readers, so the layers stack in any order, each owning the one below it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <stop_token>

#include "platform/Explained.h"

namespace Platform {

// Raised when a cancellation token fires before a block read or write.
class OperationCanceledError : public std::runtime_error, public Explained {
public:
    OperationCanceledError()
        : std::runtime_error("The operation was canceled."), Explained("OperationCanceled", {}) {}
};

inline void ThrowIfCancellationRequested(const std::stop_token& token) {
    if (token.stop_requested()) {
        throw OperationCanceledError();
    }
}

class Stream {
public:
    virtual ~Stream() = default;
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Reads up to buffer.size() bytes into buffer and returns how many were read. Returns 0 only at the end
    // of the stream (or for an empty buffer). Checks the token before reading.
    virtual std::size_t Read(std::span<std::uint8_t> buffer, std::stop_token token = {}) = 0;

    // Reads until buffer is full or the stream ends; returns the count read.
    std::size_t ReadAtMost(std::span<std::uint8_t> buffer, std::stop_token token = {});
};

using StreamPtr = std::unique_ptr<Stream>;

}  // namespace Platform
