/*
 * Checks the password-to-key derivation in LarkspurUtilities against fixed known answers and
 * against OpenSSL's PKCS5_PBKDF2_HMAC with SHA3-512. KeyDerivationTestAccess wraps the fixed
 * 32-byte form and the portable any-length form, and turns each result into lowercase hex for
 * comparison with expected strings. The fixed cases pin exact outputs and tie the two forms
 * together. A seeded sweep compares with OpenSSL at the block boundaries of the construction, and
 * two long runs test the iteration loop. Zero or negative iteration counts must throw
 * Platform::CryptographicError.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "common/LarkspurUtilities.h"
#include "platform/AesCbcDecryptStream.h"
#include "support/Encoding.h"

namespace {

// Encodes each byte as two lowercase hex digits, high nibble first, so a 32-byte key becomes 64
// characters and an empty span gives an empty string.
std::string Hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const auto b : bytes) {
        // For the byte 0xa7, b >> 4 is 10 and picks 'a', then b & 15 is 7 and picks '7'.
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

}  // namespace

namespace Corvane::LarkspurCommon {

// The key derivation is private to LarkspurUtilities; this is its one way out, for these tests.
struct KeyDerivationTestAccess {
    static std::string DeriveKey(std::string_view password, std::span<const std::uint8_t> salt,
                                 int iterations) {
        // The buffer is zeroed first and DeriveKey fills it in place, so this form always yields
        // 64 hex characters.
        std::array<std::uint8_t, 32> key{};
        LarkspurUtilities::DeriveKey(password, salt, iterations, key);
        return Hex(key);
    }
    static std::string DeriveKeyPortable(std::string_view password, std::span<const std::uint8_t> salt,
                                         int iterations, std::size_t length) {
        // The portable form sizes its result from length, and that result goes straight to Hex as
        // a byte span.
        return Hex(LarkspurUtilities::DeriveKeyPortable(password, salt, iterations, length));
    }
};

}  // namespace Corvane::LarkspurCommon

namespace {

using Access = Corvane::LarkspurCommon::KeyDerivationTestAccess;

// The same sixteen bytes, 0 through 15, are used by every fixed case, so only the password, the
// iteration count and the length vary.
constexpr std::array<std::uint8_t, 16> Salt = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// One known-answer case: name labels failures, length is the key size in bytes, and key holds
// twice that many hex characters.
struct DerivationCase {
    const char* name;
    std::string password;
    int iterations;
    std::size_t length;
    const char* key;  // from a separate PBKDF2 loop over HMAC-SHA3-512
};

// All cases use 32-byte keys, so each one can check both the fixed form and the portable form.
const DerivationCase DerivationCases[] = {
    {"one iteration", "password", 1, 32, "bcb019546f1d7acfe8fa42bb9f902bd805aed24cca26458c64f4e4975513615b"},
    {"two iterations", "password", 2, 32, "c210dafb0cd8a596fa80d90eb6805d2a622c14133a941fd737a01b76a579d925"},
    {"UTF-8 password", "p\xc3\xa4ssw\xc3\xb6rd \xce\xa9", 1000, 32,
     "234f9c38bbca9ab3e00a5d741a9f3c24fe7860ba78a7ecbdbe9435fd4f5bc99e"},
    // Longer than the 72-byte HMAC block, so HMAC hashes it first.
    {"password beyond one HMAC block", std::string(100, 'x'), 3, 32,
     "0e2fada0436d3fdc79b92f678bff2d1582d5c90a6fdafb2c49a23ddfa5c13e04"},
    {"empty password", "", 5, 32, "dc3a1b0ade709daaf9ccd4a6b23b65f6b0ca42cd691081b3837a146262490896"},
};

}  // namespace

// Both forms must give identical hex for every case, which shows that the fixed 32-byte path and
// the portable path compute the same function.
TEST(DeriveKey, IsPbkdf2OverHmacSha3512) {
    for (const auto& c : DerivationCases) {
        EXPECT_EQ(Access::DeriveKey(c.password, Salt, c.iterations), c.key) << c.name;
        EXPECT_EQ(Access::DeriveKeyPortable(c.password, Salt, c.iterations, 32), c.key) << c.name;
    }
}

// The output blocks are concatenated and the tail is cut off. So the 64-byte key must equal the
// first 128 hex characters of the 100-byte key, which is 200 characters with bytes 64 to 99 taken
// from the second block. Its opening 64 characters also match the two-iteration case above.
TEST(DeriveKey, PortableFormGivesAnyLength) {
    // 64 bytes is one whole SHA3-512 block of output; 100 needs the second block.
    const std::string twoBlocks =
        "c210dafb0cd8a596fa80d90eb6805d2a622c14133a941fd737a01b76a579d925241fbfc912c976bfaf3ca344b0d597e4337c"
        "0f87"
        "4828aaab018429b6941f6a06a2d478537c3c6a5a5e930d339b5d9bc8cb35b1fbfee09b82edd74d01483afa1863f5bf34";
    EXPECT_EQ(Access::DeriveKeyPortable("password", Salt, 2, 64), twoBlocks.substr(0, 128));
    EXPECT_EQ(Access::DeriveKeyPortable("password", Salt, 2, 100), twoBlocks);
}

// Only the fixed form is checked here, and both 0 and -1 must throw instead of yielding a key.
TEST(DeriveKey, IterationCountThatIsNotPositiveIsACryptographicFailure) {
    EXPECT_THROW(Access::DeriveKey("password", Salt, 0), Platform::CryptographicError);
    EXPECT_THROW(Access::DeriveKey("password", Salt, -1), Platform::CryptographicError);
}

// The derivation runs on the Keccak permutation itself; OpenSSL's PBKDF2 is the independent reference. The
// sizes straddle every boundary of the construction: passwords around the 72-byte HMAC block (longer ones are
// hashed first), salts whose block number spills into a second block, and keys of several 64-byte blocks.
TEST(DeriveKey, MatchesOpenSslAcrossManyInputs) {
    // The fixed seed makes every run generate the same inputs, so a failing combination can be
    // reproduced.
    std::mt19937 random(20261217);
    // Each character keeps only the low byte of a 32-bit draw, so the text can hold zero bytes and
    // any other byte value.
    const auto bytes = [&random](std::size_t count) {
        std::string text(count, '\0');
        for (auto& c : text) {
            c = static_cast<char>(random());
        }
        return text;
    };
    // Salts of 67, 68 and 69 bytes plus the 4-byte block number give 71, 72 and 73 bytes, around
    // one HMAC block, and 140 gives 144. Keys of 63, 64 and 65 bytes sit around one output block,
    // and 129 needs three blocks.
    const std::size_t passwordSizes[] = {0, 1, 50, 71, 72, 73, 143, 144, 145, 300};
    const std::size_t saltSizes[] = {0, 16, 67, 68, 69, 140, 200};
    const std::size_t keySizes[] = {1, 32, 63, 64, 65, 129};
    int compared = 0;
    for (const auto passwordSize : passwordSizes) {
        for (const auto saltSize : saltSizes) {
            const std::string password = bytes(passwordSize);
            const std::string saltText = bytes(saltSize);
            const std::span salt(reinterpret_cast<const std::uint8_t*>(saltText.data()), saltText.size());
            // random() % 5 is 0 to 4, so the count runs from 1 to 5, which keeps the 70
            // comparisons quick.
            const int iterations = 1 + static_cast<int>(random() % 5);
            const std::size_t keySize = keySizes[random() % std::size(keySizes)];
            std::vector<std::uint8_t> expected(keySize);
            // OpenSSL returns 1 on success; ASSERT ends the test there, because a failed reference
            // leaves nothing to compare.
            ASSERT_EQ(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                                        static_cast<int>(salt.size()), iterations, EVP_sha3_512(),
                                        static_cast<int>(keySize), expected.data()),
                      1);
            EXPECT_EQ(Access::DeriveKeyPortable(password, salt, iterations, keySize), Hex(expected))
                << "password " << passwordSize << " bytes, salt " << saltSize << " bytes, " << iterations
                << " iterations, key " << keySize << " bytes";
            ++compared;
        }
    }
    // The sweep uses 10 password sizes times 7 salt sizes, which is 70, and the count catches
    // loops that silently ran fewer times.
    EXPECT_EQ(compared, 70);
}

// Long runs of the iteration loop, with the sizes the protected files use.
TEST(DeriveKey, MatchesOpenSslOverManyIterations) {
    std::mt19937 random(1217);
    // These are long runs with a 16-byte salt and a 32-byte key, the only size the fixed form
    // produces.
    for (const int iterations : {999, 20000}) {
        std::array<std::uint8_t, 16> salt{};
        for (auto& b : salt) {
            b = static_cast<std::uint8_t>(random());
        }
        const std::string password = "fifty printable characters or so, one of them \xce\xa9!";
        std::array<std::uint8_t, 32> expected{};
        ASSERT_EQ(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                                    static_cast<int>(salt.size()), iterations, EVP_sha3_512(),
                                    static_cast<int>(expected.size()), expected.data()),
                  1);
        // This uses the fixed form, while the random sweep above uses only the portable one.
        EXPECT_EQ(Access::DeriveKey(password, salt, iterations), Hex(expected)) << iterations;
    }
}
