// Writer of protected files (GameConfig.lkcf, FileCatalog.lkfc): a 16-byte salt, a 16-byte IV, then the
// AES-256-CBC encryption (PKCS#7) of a Brotli stream of the JSON text, under the key PBKDF2-HMAC-SHA3-512 of
// the password's UTF-8 bytes. Written from the format, independently of the readers, for tests and the demo
// game.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "support/Encoding.h"

namespace Support {

constexpr int ProtectedFileIterations = 600000;

using Salt = std::array<std::uint8_t, 16>;
using Iv = std::array<std::uint8_t, 16>;

// The AES key of a protected file. Derivations are remembered for the life of the process, since each one is
// deliberately slow and tests reuse their salts.
std::array<std::uint8_t, 32> ProtectedFileKey(std::string_view password, const Salt& salt,
                                              int iterations = ProtectedFileIterations);

// Salt, IV and the encryption of `plaintext` as it stands: for files whose inner layer is to be damaged.
Bytes EncryptProtectedPayload(std::span<const std::uint8_t> plaintext, std::string_view password,
                              const Salt& salt, const Iv& iv);

// A whole protected file holding `json`.
Bytes MakeProtectedFile(std::string_view json, std::string_view password, const Salt& salt, const Iv& iv);

// The same with a fresh random salt and IV, written to `path`.
void WriteProtectedFile(const std::filesystem::path& path, std::string_view json, std::string_view password);

}  // namespace Support
