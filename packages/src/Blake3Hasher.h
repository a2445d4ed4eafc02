// One BLAKE3 digest of 32 bytes, fed in pieces.
#pragma once

#include <blake3.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace Tessel::Package::Core::Detail {

class Blake3Hasher {
public:
    using Digest = std::array<std::uint8_t, 32>;

    // The plain unkeyed hashing mode; every digest of the same bytes is equal.
    Blake3Hasher() { blake3_hasher_init(&hasher_); }
    void Update(const std::uint8_t* data, std::size_t size) { blake3_hasher_update(&hasher_, data, size); }
    // blake3_hasher_finalize leaves the hasher's state as it was, so Finish can be called again
    // and gives the same digest.
    Digest Finish() {
        Digest digest{};
        blake3_hasher_finalize(&hasher_, digest.data(), digest.size());
        return digest;
    }

private:
    blake3_hasher hasher_;
};

}  // namespace Tessel::Package::Core::Detail
