/*
 * Fills the buffer through repeated Read calls, each into the part not yet filled, and stops early
 * only at the end of the stream.
 */
#include "platform/Stream.h"

namespace Platform {

std::size_t Stream::ReadAtMost(std::span<std::uint8_t> buffer, std::stop_token token) {
    std::size_t total = 0;
    while (total < buffer.size()) {
        const std::size_t n = Read(buffer.subspan(total), token);
        if (n == 0) {
            break;
        }
        total += n;
    }
    return total;
}

}  // namespace Platform
