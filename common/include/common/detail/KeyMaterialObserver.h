// A seam for tests: it lets them see that the key material of a protected-file read was wiped, and whether a
// key was derived at all. Production code installs no observer.
#pragma once

#include <cstdint>
#include <span>

namespace Corvane::LarkspurCommon::Detail {

class KeyMaterialObserver {
public:
    virtual ~KeyMaterialObserver() = default;

    // Called when a read starts deriving its key.
    virtual void KeyDerivationStarted() {}

    // Called once the key, salt and IV buffers have been wiped, before they are released.
    virtual void KeyMaterialWiped(std::span<const std::uint8_t> /*key*/,
                                  std::span<const std::uint8_t> /*salt*/,
                                  std::span<const std::uint8_t> /*iv*/) {}

    // Called when a key derived ahead of its read has been wiped, before it is released.
    virtual void PrederivedKeyWiped(std::span<const std::uint8_t> /*key*/,
                                    std::span<const std::uint8_t> /*salt*/) {}
};

// Installs the observer for every later read in the process (nullptr removes it). The caller keeps it alive.
void SetKeyMaterialObserver(KeyMaterialObserver* observer);

}  // namespace Corvane::LarkspurCommon::Detail
