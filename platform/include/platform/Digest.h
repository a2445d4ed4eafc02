// A short, fixed-length name for any text: for file names derived from names that may hold anything.
#pragma once

#include <string>
#include <string_view>

namespace Platform {

// SHA-256 of the text's bytes as 64 lowercase hexadecimal digits.
std::string Sha256Hex(std::string_view text);

}  // namespace Platform
