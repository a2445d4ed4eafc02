/*
 * Keeps one AES cipher for each pair of password and IV text, derives it on the first request for
 * that pair and hands the same cipher to every later request; the pairs are kept as text and wiped
 * when the keys object goes.
 */
#include "packages/PackageKeys.h"

#include <openssl/crypto.h>

#include "packages/PackageUtilities.h"

namespace Tessel::Package::Core {

PackageKeys::~PackageKeys() {
    for (const auto& slot : slots_) {
        OPENSSL_cleanse(slot->password.data(), slot->password.size());
        OPENSSL_cleanse(slot->ivText.data(), slot->ivText.size());
    }
}

std::shared_ptr<const AesCipher> PackageKeys::CipherFor(const std::string& password,
                                                        const std::string& ivText) {
    std::shared_ptr<Slot> slot;
    {
        const std::lock_guard hold(lock_);
        for (const auto& known : slots_) {
            if (known->password == password && known->ivText == ivText) {
                slot = known;
                break;
            }
        }
        if (!slot) {
            slot = slots_.emplace_back(std::make_shared<Slot>());
            slot->password = password;
            slot->ivText = ivText;
        }
    }
    // Derivation holds only the slot's own lock, not the list's, so different pairs derive at
    // once, while a second caller with the same pair waits here and then receives the cipher the
    // first one made.
    const std::lock_guard hold(slot->deriving);
    if (!slot->cipher) {
        slot->cipher = std::make_shared<const AesCipher>(PackageUtilities::CreateAes(password, ivText));
    }
    return slot->cipher;
}

}  // namespace Tessel::Package::Core
