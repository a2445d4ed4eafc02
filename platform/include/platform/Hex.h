// Bytes as text: digests, flags and random names spelled in hexadecimal.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace Platform {

// Two lowercase hexadecimal digits per byte, high half first.
std::string LowerHex(std::span<const std::uint8_t> bytes);

}  // namespace Platform
