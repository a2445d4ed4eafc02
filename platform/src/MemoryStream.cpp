/*
 * Serves reads from a buffer held in memory, advancing position_ by each copy; at the end every
 * read returns 0.
 */
#include "platform/MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace Platform {

std::size_t MemoryStream::Read(std::span<std::uint8_t> buffer, std::stop_token token) {
    ThrowIfCancellationRequested(token);
    // With 10 bytes, position 8 and a 4-byte buffer, 2 are copied.
    const std::size_t n = std::min(buffer.size(), data_.size() - position_);
    if (n != 0) {
        std::memcpy(buffer.data(), data_.data() + position_, n);
        position_ += n;
    }
    return n;
}

}  // namespace Platform
