#pragma once

#include <string_view>

namespace Platform {

// Ordinal comparison of two UTF-8 texts that ignores letter case: code point by code point after the simple
// upper-case mapping of the whole Unicode range, not only ASCII. Bytes that are not valid UTF-8 compare
// exactly.
bool EqualsOrdinalIgnoreCase(std::string_view first, std::string_view second);

}  // namespace Platform
