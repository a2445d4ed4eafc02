/*
 * Builds protected files in layers: MakeProtectedFile compresses the JSON, EncryptProtectedPayload
 * derives the key and lays out salt, IV and ciphertext, and WriteProtectedFile supplies a random
 * salt and IV. Key derivations are cached in one process-wide map under a mutex.
 */
#include "support/ProtectedFile.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>

#include "support/Scratch.h"

namespace Support {

std::array<std::uint8_t, 32> ProtectedFileKey(std::string_view password, const Salt& salt, int iterations) {
    static std::mutex mutex;
    // The cache is keyed on password, salt and iteration count together, so a change to any one of
    // them gives a fresh derivation.
    static std::map<std::tuple<std::string, Salt, int>, std::array<std::uint8_t, 32>> known;
    auto id = std::make_tuple(std::string(password), salt, iterations);
    {
        std::lock_guard lock(mutex);
        if (auto it = known.find(id); it != known.end()) {
            return it->second;
        }
    }
    // The lock is not held during the slow derivation, so two threads missing on the same id may
    // both derive; emplace then keeps the first entry and leaves it unchanged, and both return the
    // same key.
    std::array<std::uint8_t, 32> key{};
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha3_512(),
                          static_cast<int>(key.size()), key.data()) != 1) {
        throw std::runtime_error("PBKDF2-HMAC-SHA3-512 failed");
    }
    std::lock_guard lock(mutex);
    known.emplace(std::move(id), key);
    return key;
}

Bytes EncryptProtectedPayload(std::span<const std::uint8_t> plaintext, std::string_view password,
                              const Salt& salt, const Iv& iv) {
    const auto key = ProtectedFileKey(password, salt);
    // The file starts with the salt in bytes 0–15 and the IV in bytes 16–31, and the ciphertext
    // begins at byte 32.
    Bytes file(salt.begin(), salt.end());
    file.insert(file.end(), iv.begin(), iv.end());
    const Bytes ciphertext = AesCbcEncrypt(plaintext, key, iv);
    file.insert(file.end(), ciphertext.begin(), ciphertext.end());
    return file;
}

Bytes MakeProtectedFile(std::string_view json, std::string_view password, const Salt& salt, const Iv& iv) {
    return EncryptProtectedPayload(BrotliCompress(ToBytes(json)), password, salt, iv);
}

void WriteProtectedFile(const std::filesystem::path& path, std::string_view json, std::string_view password) {
    Salt salt{};
    Iv iv{};
    // A failure of either call throws before anything is written.
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1 ||
        RAND_bytes(iv.data(), static_cast<int>(iv.size())) != 1) {
        throw std::runtime_error("no random bytes for a salt and IV");
    }
    WriteFile(path, MakeProtectedFile(json, password, salt, iv));
}

}  // namespace Support
