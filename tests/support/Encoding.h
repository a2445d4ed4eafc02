// The encoding halves of the formats the launcher reads: Brotli compression, AES-256-CBC encryption with
// PKCS#7 padding, BLAKE3 digests. Used by the format writers and by tests that need reference bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Support {

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(std::string_view text);

// One Brotli stream of data, at the given quality (0 to 11).
Bytes BrotliCompress(std::span<const std::uint8_t> data, int quality = 9);

// AES-256-CBC with PKCS#7 padding.
Bytes AesCbcEncrypt(std::span<const std::uint8_t> data, std::span<const std::uint8_t, 32> key,
                    std::span<const std::uint8_t, 16> iv);

// BLAKE3 of data, as 64 lowercase hexadecimal characters.
std::string Blake3Hex(std::span<const std::uint8_t> data);
std::string Blake3Hex(std::string_view text);

}  // namespace Support
