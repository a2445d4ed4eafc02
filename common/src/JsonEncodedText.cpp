#include "common/JsonEncodedText.h"

#include <cstdint>
#include <stdexcept>

namespace Corvane::LarkspurCommon {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendUnit(std::string& out, std::uint32_t unit) {
    const char escape[] = {'\\',
                           'u',
                           kHex[(unit >> 12) & 0xF],
                           kHex[(unit >> 8) & 0xF],
                           kHex[(unit >> 4) & 0xF],
                           kHex[unit & 0xF]};
    out.append(escape, sizeof escape);
}

[[noreturn]] void ThrowInvalid() {
    throw std::invalid_argument("Cannot write text that is not valid UTF-8 as JSON.");
}

// Decodes the multi-byte sequence starting at text[i] (whose lead byte is not ASCII); rejects overlong forms,
// surrogates and code points beyond U+10FFFF. Advances i past the sequence.
std::uint32_t DecodeSequence(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length;
    std::uint32_t code;
    std::uint32_t minimum;
    // Leads 0xC0 and 0xC1 can only start overlong two-byte forms, leads from 0xF5 up would exceed
    // U+10FFFF, and a stray continuation byte (0x80 to 0xBF) is no lead at all, so all of these
    // throw.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        minimum = 0x10000;
    } else {
        ThrowInvalid();
    }
    // Rejects a sequence that is cut off by the end of the text.
    if (text.size() - i < length) {
        ThrowInvalid();
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            ThrowInvalid();
        }
        code = (code << 6) | (next & 0x3F);
    }
    // For example E0 80 80 decodes to 0, which is below 0x800, so this overlong form is rejected.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        ThrowInvalid();
    }
    i += length;
    return code;
}

}  // namespace

void JsonEncodedText::AppendEscaped(std::string& out, std::string_view utf8) {
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x80) {
            const std::uint32_t code = DecodeSequence(utf8, i);
            // For example U+1F600 gives v = 0xF600, so the units are 0xD800 + 0x3D = 0xD83D and
            // 0xDC00 + 0x200 = 0xDE00.
            if (code >= 0x10000) {
                const std::uint32_t v = code - 0x10000;
                AppendUnit(out, 0xD800 + (v >> 10));
                AppendUnit(out, 0xDC00 + (v & 0x3FF));
            } else {
                AppendUnit(out, code);
            }
            // DecodeSequence has already moved i past the whole sequence.
            continue;
        }
        ++i;
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            case '"':
            case '&':
            case '\'':
            case '+':
            case '<':
            case '>':
            case '`':
                AppendUnit(out, c);
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    AppendUnit(out, c);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
}

JsonEncodedText JsonEncodedText::Encode(std::string_view utf8) {
    std::string value;
    AppendEscaped(value, utf8);
    return JsonEncodedText(std::move(value));
}

}  // namespace Corvane::LarkspurCommon
