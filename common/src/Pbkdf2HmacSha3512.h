// PBKDF2 over HMAC-SHA3-512, the derivation of both protected files' keys. It runs 600,000 iterations on
// every launch, twice, so it is built on the Keccak permutation directly: each iteration is then exactly its
// two permutations (the inner and the outer hash of HMAC, each over one block), where a general-purpose
// digest interface adds a context copy, an allocation and a wipe to every hash.
#pragma once

#include <cstdint>
#include <span>

namespace Corvane::LarkspurCommon::Detail {

// Derives key.size() bytes from password and salt with iterations rounds (at least 1). Every intermediate
// value is wiped before it returns.
void Pbkdf2HmacSha3512(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                       std::uint32_t iterations, std::span<std::uint8_t> key);

}  // namespace Corvane::LarkspurCommon::Detail
