/*
 * Implements the test-side encoders: text to bytes, one-shot Brotli compression, AES-256-CBC
 * encryption through OpenSSL and BLAKE3 digests written as lowercase hex. Each function takes its
 * input whole and returns a new buffer or string, throwing runtime_error when the library reports
 * failure.
 */
#include "support/Encoding.h"

#include <blake3.h>
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace Support {

Bytes ToBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes BrotliCompress(std::span<const std::uint8_t> data, int quality) {
    // Starts from the library's worst-case bound; a bound of 0 means none was given, so a generous
    // guess is used instead.
    std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
    if (size == 0) {
        size = data.size() + 1024;
    }
    Bytes out(size);
    if (BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(), data.data(),
                              &size, out.data()) != BROTLI_TRUE) {
        throw std::runtime_error("Brotli compression failed");
    }
    // On success size holds the number of bytes actually written.
    out.resize(size);
    return out;
}

Bytes AesCbcEncrypt(std::span<const std::uint8_t> data, std::span<const std::uint8_t, 32> key,
                    std::span<const std::uint8_t, 16> iv) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    // PKCS#7 padding adds 1 to 16 bytes, so 16 spare bytes always fit the ciphertext.
    Bytes out(data.size() + 16);
    int n1 = 0;
    int n2 = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out.data(), &n1, data.data(), static_cast<int>(data.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + n1, &n2) != 1) {
        throw std::runtime_error("AES encryption failed");
    }
    // Update and Final together give the real length: 20 input bytes give 32.
    out.resize(static_cast<std::size_t>(n1) + static_cast<std::size_t>(n2));
    return out;
}

std::string Blake3Hex(std::span<const std::uint8_t> data) {
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, data.data(), data.size());
    std::array<std::uint8_t, BLAKE3_OUT_LEN> digest{};
    blake3_hasher_finalize(&hasher, digest.data(), digest.size());
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (auto b : digest) {
        // High nibble first, so byte 0xA7 becomes a7.
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

std::string Blake3Hex(std::string_view text) {
    return Blake3Hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace Support
