// Helpers shared by the harnesses: a memory stream that hands its bytes out in small pieces, so that every
// block boundary of a streaming reader gets exercised, not only the one a whole buffer gives.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/Stream.h"

namespace Fuzz {

class ChunkedStream final : public Platform::Stream {
public:
    ChunkedStream(std::span<const std::uint8_t> data, std::size_t chunk)
        : data_(data.begin(), data.end()), chunk_(std::max<std::size_t>(chunk, 1)) {}

    std::size_t Read(std::span<std::uint8_t> buffer, std::stop_token token = {}) override {
        Platform::ThrowIfCancellationRequested(token);
        const std::size_t n = std::min({buffer.size(), chunk_, data_.size() - position_});
        if (n != 0) {
            std::memcpy(buffer.data(), data_.data() + position_, n);
            position_ += n;
        }
        return n;
    }

private:
    std::vector<std::uint8_t> data_;
    std::size_t chunk_;
    std::size_t position_ = 0;
};

// A piece size taken from the input itself, so the fuzzer can steer it: whole blocks or a few bytes.
inline std::size_t ChunkFor(std::span<const std::uint8_t> data) {
    if (data.empty()) {
        return 1;
    }
    const std::uint8_t last = data.back();
    return last < 128 ? (last % 7) + 1 : 1u << 20;
}

}  // namespace Fuzz
