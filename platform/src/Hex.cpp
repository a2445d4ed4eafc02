/*
 * Writes two lowercase hex digits per byte, high nibble first; for example, 0x3a gives "3a".
 */
#include "platform/Hex.h"

namespace Platform {

std::string LowerHex(std::span<const std::uint8_t> bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text(2 * bytes.size(), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text[2 * i] = Digits[bytes[i] >> 4];
        text[2 * i + 1] = Digits[bytes[i] & 0x0f];
    }
    return text;
}

}  // namespace Platform
