// The blank test for configuration texts (package password, IV text, game name).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "packages/PackageUtilities.h"

namespace Tessel::Package::Core {

namespace {

// The code points with the Unicode White_Space property, by value; zero-width characters such as
// U+200B lie outside every range here.
bool IsWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes one UTF-8 sequence at text[i]; false for malformed, overlong or surrogate sequences.
bool DecodeOne(std::string_view text, std::size_t& i, char32_t& out) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        out = lead;
        ++i;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, out = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, out = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, out = lead & 0x07, minimum = 0x10000;
    } else {
        // A continuation byte (10xxxxxx) or a byte of 0xF8 and above cannot start a sequence.
        return false;
    }
    // Too few bytes are left for the length the lead byte announces; for example, a lone 0xE2 at
    // the end is malformed.
    if (text.size() - i < length) {
        return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<std::uint8_t>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            return false;
        }
        // Each continuation byte adds 6 bits: 0xC2 0xA0 gives (0x02 << 6) | 0x20 = 0xA0, the
        // no-break space.
        out = (out << 6) | (next & 0x3F);
    }
    // Overlong forms are rejected (0xC0 0xA0 gives 0x20, below the minimum 0x80), as are values
    // past U+10FFFF and UTF-16 surrogates.
    if (out < minimum || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF)) {
        return false;
    }
    i += length;
    return true;
}

}  // namespace

bool IsBlank(std::string_view text) {
    std::size_t i = 0;
    // An empty text never enters the loop and so is blank. The first malformed sequence or
    // non-space code point ends the test.
    while (i < text.size()) {
        char32_t c = 0;
        if (!DecodeOne(text, i, c) || !IsWhiteSpace(c)) {
            return false;
        }
    }
    return true;
}

bool IsBlank(const std::optional<std::string>& text) {
    return !text.has_value() || IsBlank(*text);
}

}  // namespace Tessel::Package::Core
