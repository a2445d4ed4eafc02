/*
 * Compares two UTF-8 strings for equality without regard to letter case. NextUnit decodes one code
 * point at a time, Upper folds it by ASCII rules or through one shared UTF-8 locale, and
 * EqualsOrdinalIgnoreCase walks both strings in step. Malformed bytes are still compared, each as
 * a unit of its own.
 */
#include "platform/TextComparison.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

namespace Platform {

namespace {

// One decoded unit: a code point, or a stray byte (marked by the high bit) that is not valid UTF-8.
std::uint32_t NextUnit(std::string_view text, std::size_t& at) {
    constexpr std::uint32_t StrayByte = 0x80000000u;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    std::size_t length = 0;
    std::uint32_t point = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
        ++at;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, point = lead & 0x1Fu, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, point = lead & 0x0Fu, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, point = lead & 0x07u, minimum = 0x10000;
    } else {
        ++at;
        return StrayByte | lead;
    }
    if (at + length > text.size()) {
        ++at;
        return StrayByte | lead;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return StrayByte | lead;
        }
        point = (point << 6) | (byte(at + i) & 0x3Fu);
    }
    // A lead byte whose sequence is cut short, has a bad continuation byte, is overlong, exceeds
    // 0x10FFFF or falls in the surrogate range advances only one byte, so decoding resumes at the
    // next byte. For example, lead 0xC1 followed by 0x81 builds (1 << 6) | 1 = 0x41, which is
    // below the minimum 0x80, so it becomes a stray unit.
    if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        ++at;
        return StrayByte | lead;
    }
    at += length;
    return point;
}

// The built-in C.UTF-8 locale carries the full Unicode case tables; without it only ASCII letters fold.
locale_t CaseLocale() {
    static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

std::uint32_t Upper(std::uint32_t unit) {
    // Stray units keep their high bit, so they never equal a decoded code point and match only the
    // same stray byte.
    if (unit & 0x80000000u) {
        return unit;
    }
    if (unit < 0x80) {
        return (unit >= 'a' && unit <= 'z') ? unit - 32 : unit;
    }
    if (const locale_t locale = CaseLocale()) {
        return static_cast<std::uint32_t>(::towupper_l(static_cast<wint_t>(unit), locale));
    }
    return unit;
}

}  // namespace

bool EqualsOrdinalIgnoreCase(std::string_view first, std::string_view second) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < first.size() && j < second.size()) {
        if (Upper(NextUnit(first, i)) != Upper(NextUnit(second, j))) {
            return false;
        }
    }
    // Equal only when both strings run out together: "abc" against "ABCd" leaves j one unit short
    // of the end.
    return i == first.size() && j == second.size();
}

}  // namespace Platform
