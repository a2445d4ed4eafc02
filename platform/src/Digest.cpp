/*
 * Hashes the text with SHA-256 through OpenSSL's one-shot EVP_Digest and returns the digest as
 * lowercase hex, 64 characters.
 */
#include "platform/Digest.h"

#include <openssl/evp.h>

#include <array>
#include <span>
#include <stdexcept>

#include "platform/Hex.h"

namespace Platform {

std::string Sha256Hex(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
    // Only the size bytes the digest wrote are encoded, not the whole array.
    return LowerHex(std::span<const std::uint8_t>(digest.data(), size));
}

}  // namespace Platform
