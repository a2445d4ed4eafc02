// The key and IV of an encrypted package, ready to decrypt it. Made by PackageUtilities::CreateAes.
#pragma once

#include <array>
#include <cstdint>

#include "platform/Stream.h"

namespace Tessel::Package::Core {

// AES-256 in CBC mode with PKCS#7 padding. Holds the key material until destroyed, then wipes it.
class AesCipher {
public:
    static constexpr std::size_t KeySize = 32;
    static constexpr std::size_t BlockSize = 16;

    AesCipher(const std::array<std::uint8_t, KeySize>& key, const std::array<std::uint8_t, BlockSize>& iv);
    ~AesCipher();
    AesCipher(const AesCipher& other);
    AesCipher& operator=(const AesCipher& other);

    // A stream that decrypts inner, which it owns.
    Platform::StreamPtr CreateDecryptor(Platform::StreamPtr inner) const;

    const std::array<std::uint8_t, KeySize>& Key() const { return key_; }
    const std::array<std::uint8_t, BlockSize>& Iv() const { return iv_; }

private:
    std::array<std::uint8_t, KeySize> key_{};
    std::array<std::uint8_t, BlockSize> iv_{};
};

}  // namespace Tessel::Package::Core
