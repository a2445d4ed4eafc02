/*
 * Holds one AES key and IV and hands out decrypting streams over them. Copies carry their own key
 * and IV, and each copy wipes its own with OPENSSL_cleanse when it is destroyed.
 */
#include "packages/AesCipher.h"

#include <openssl/crypto.h>

#include "platform/AesCbcDecryptStream.h"

namespace Tessel::Package::Core {

AesCipher::AesCipher(const std::array<std::uint8_t, KeySize>& key,
                     const std::array<std::uint8_t, BlockSize>& iv)
    : key_(key), iv_(iv) {}

AesCipher::AesCipher(const AesCipher& other) = default;

AesCipher& AesCipher::operator=(const AesCipher& other) = default;

// OPENSSL_cleanse is used instead of a plain fill, which a compiler could drop as a store to
// memory that is about to die.
AesCipher::~AesCipher() {
    OPENSSL_cleanse(key_.data(), key_.size());
    OPENSSL_cleanse(iv_.data(), iv_.size());
}

// Every decryptor gets the same key and IV, so one cipher can open any number of package streams.
Platform::StreamPtr AesCipher::CreateDecryptor(Platform::StreamPtr inner) const {
    return std::make_unique<Platform::AesCbcDecryptStream>(std::move(inner), key_, iv_);
}

}  // namespace Tessel::Package::Core
