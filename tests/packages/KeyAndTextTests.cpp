/*
 * Checks the helpers that package reading builds on: IsBlank against the Unicode white-space set
 * and malformed UTF-8, CreateAes against an independent key derivation and against the writer's
 * encryption, PackageKeys handing out one shared cipher per distinct password and IV text even
 * under concurrent requests, NormalizeEntryPath's separator rules, and CalcHashAsync over a stream
 * and over files. Each TEST stands alone with no shared state; only the PackageKeys test starts
 * threads, and it waits for all of them before it moves to the next pair.
 */
#include <gtest/gtest.h>

#include <future>

#include "packages/PackageKeys.h"
#include "packages/PackageReader.h"
#include "packages/PackageUtilities.h"
#include "platform/MemoryStream.h"
#include "support/PackageWriter.h"
#include "support/Scratch.h"

namespace {

using Tessel::Package::Core::AesCipher;
using Tessel::Package::Core::IsBlank;
using Tessel::Package::Core::PackageKeys;
using Tessel::Package::Core::PackageUtilities;
using Tessel::Package::Core::Managers::PackageReader;

struct BlankCase {
    // Shown by EXPECT_EQ so that a failing case names itself.
    const char* label;
    std::string text;
    bool blank;
};

TEST(IsBlank, TheWholeWhiteSpaceSetAndNothingElse) {
    // True cases cover ASCII white space, U+0085, U+00A0, U+1680, both ends of U+2000 to U+200A,
    // U+2028, U+2029, U+202F, U+205F and U+3000 mixed with other spaces. False cases are format
    // and control characters outside that set, NUL, and malformed UTF-8: a lone continuation byte,
    // an overlong encoding and a truncated sequence.
    const std::vector<BlankCase> cases = {
        {"empty", "", true},
        {"ASCII white space", " \t\n\v\f\r", true},
        {"next line U+0085", "\u0085", true},
        {"no-break space U+00A0", "\u00A0", true},
        {"ogham space U+1680", "\u1680", true},
        {"en quad U+2000", "\u2000", true},
        {"hair space U+200A", "\u200A", true},
        {"line separator U+2028", "\u2028", true},
        {"paragraph separator U+2029", "\u2029", true},
        {"narrow no-break space U+202F", "\u202F", true},
        {"medium mathematical space U+205F", "\u205F", true},
        {"ideographic space U+3000", "\u3000 \u2003", true},
        {"a letter", "a", false},
        {"letter among spaces", "  a  ", false},
        {"zero width space U+200B is not white space", "\u200B", false},
        {"Mongolian vowel separator U+180E is not white space", "\u180E", false},
        {"byte order mark U+FEFF is not white space", "\uFEFF", false},
        {"file separator U+001C is not white space", "\x1C", false},
        {"NUL", std::string(1, '\0'), false},
        {"a lone continuation byte", "\x85", false},
        {"overlong space", "\xC0\xA0", false},
        {"truncated sequence", "\xE3\x80", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsBlank(c.text), c.blank) << c.label;
        // Both overloads must agree for every case; an empty optional is blank as well.
        EXPECT_EQ(IsBlank(std::optional<std::string>(c.text)), c.blank) << c.label;
    }
    EXPECT_TRUE(IsBlank(std::optional<std::string>()));
}

TEST(CreateAes, MatchesTheIndependentDerivation) {
    struct Case {
        std::string password;
        std::string ivText;
    };
    // Non-ASCII password, empty, space-only and U+3000 IV text, and a password with surrounding
    // spaces: whatever treatment these get, both derivations must give the same key and IV.
    const std::vector<Case> cases = {{"päckage secret", "iv text"},
                                     {"päckage secret", ""},
                                     {"päckage secret", "   "},
                                     {"p", "\u3000"},
                                     {" pass ", "x"}};
    for (const auto& c : cases) {
        const auto cipher = PackageUtilities::CreateAes(c.password, c.ivText);
        const auto expected = Support::DerivePackageKey(c.password, c.ivText);
        EXPECT_EQ(cipher.Key(), expected.key) << c.password << "/" << c.ivText;
        EXPECT_EQ(cipher.Iv(), expected.iv) << c.password << "/" << c.ivText;
    }
}

TEST(CreateAes, TheIvTextChangesOnlyTheIv) {
    const auto withIv = PackageUtilities::CreateAes("secret", "iv text");
    const auto emptyIv = PackageUtilities::CreateAes("secret", "");
    const auto spaceIv = PackageUtilities::CreateAes("secret", "   ");
    // The key depends only on the password: three different IV texts give one key, and only a
    // different password changes it.
    EXPECT_EQ(withIv.Key(), emptyIv.Key());
    EXPECT_EQ(withIv.Key(), spaceIv.Key());
    EXPECT_NE(withIv.Iv(), emptyIv.Iv());
    // Same second salt as the empty text, but its own bytes as the PBKDF2 password.
    EXPECT_NE(spaceIv.Iv(), emptyIv.Iv());
    EXPECT_NE(PackageUtilities::CreateAes("other", "iv text").Key(), withIv.Key());
}

TEST(CreateAes, DecryptsWhatTheWriterEncrypted) {
    // Longer than one 16-byte AES block, so CBC decryption has to chain across blocks.
    const auto plain = Support::ToBytes("a block and a bit more than one block of text");
    const auto key = Support::DerivePackageKey("secret", "iv");
    auto cipherText = Support::AesCbcEncrypt(plain, key.key, key.iv);
    auto stream = PackageUtilities::CreateAes("secret", "iv")
                      .CreateDecryptor(std::make_unique<Platform::MemoryStream>(std::move(cipherText)));
    // One read into a buffer larger than the text must return all of it; the resize keeps only the
    // bytes ReadAtMost reported.
    Support::Bytes out(200);
    out.resize(stream->ReadAtMost(out));
    EXPECT_EQ(out, plain);
}

// The packages of one run share their key: each distinct password and IV text is derived once, also when
// several threads ask at once, and every pair gets the cipher of its own derivation.
TEST(PackageKeys, DeriveEachDistinctPairOnceAndShareIt) {
    PackageKeys keys;
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"secret", "iv text"}, {"secret", ""}, {"secret", "   "}, {"other", "iv text"}};
    for (const auto& pair : pairs) {
        // Named, not bound: clang 14, whose parser clang-tidy uses, cannot capture a structured binding in a
        // lambda.
        const std::string& password = pair.first;
        const std::string& ivText = pair.second;
        // Four concurrent requests plus one from this thread; each must return the very same
        // shared_ptr, not merely an equal key.
        std::vector<std::future<std::shared_ptr<const AesCipher>>> requests;
        for (int i = 0; i < 4; ++i) {
            // Captures by reference; every future is read with get() before the iteration ends, so
            // the strings it refers to stay alive.
            requests.push_back(std::async(std::launch::async, [&keys, &password, &ivText] {
                return keys.CipherFor(password, ivText);
            }));
        }
        const auto first = keys.CipherFor(password, ivText);
        for (auto& request : requests) {
            EXPECT_EQ(request.get(), first) << password << "/" << ivText;
        }
        const auto expected = Support::DerivePackageKey(password, ivText);
        EXPECT_EQ(first->Key(), expected.key) << password << "/" << ivText;
        EXPECT_EQ(first->Iv(), expected.iv) << password << "/" << ivText;
    }
    // Empty and space-only IV texts derive different IVs, so they must not share one cached
    // cipher.
    EXPECT_NE(keys.CipherFor("secret", ""), keys.CipherFor("secret", "   "));
}

TEST(NormalizeEntryPath, SeparatorsBecomeTheSystemOnesAndLeadingOnesGo) {
    // Backslashes become slashes and leading separators of either kind are dropped; characters
    // such as ':' '*' '?' and a leading ".." pass through unchanged, and an all-separator name
    // becomes empty.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a/b/c.txt", "a/b/c.txt"},
        {"a\\b\\c.txt", "a/b/c.txt"},
        {"/a/b", "a/b"},
        {"\\a\\b", "a/b"},
        {"//\\a", "a"},
        {"a:b*c?.txt", "a:b*c?.txt"},
        {"../x", "../x"},
        {"", ""},
        {"///", ""},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(PackageReader::NormalizeEntryPath(input), expected) << input;
    }
}

TEST(CalcHash, FileAndStreamFromItsCurrentPosition) {
    Support::Bytes data(300000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Gives varied byte values so that an offset error in hashing changes the digest.
        data[i] = static_cast<std::uint8_t>(i * 7 + i / 1000);
    }
    Platform::MemoryStream stream(data);
    std::array<std::uint8_t, 1000> skipped{};
    // Consumes the first 1000 bytes so the hash must start at the current position, not at the
    // stream's start.
    ASSERT_EQ(stream.ReadAtMost(skipped), skipped.size());
    const auto digest = PackageReader::CalcHashAsync(stream).get();
    // Lower-case hex, two digits per byte with the high nibble first, matching Blake3Hex's output.
    const auto hex = [](const PackageReader::Digest& d) {
        std::string text;
        for (auto b : d) {
            text += "0123456789abcdef"[b >> 4];
            text += "0123456789abcdef"[b & 15];
        }
        return text;
    };
    EXPECT_EQ(hex(digest), Support::Blake3Hex(std::span(data).subspan(1000)));
    EXPECT_EQ(stream.Position(), data.size());  // left at its end, not rewound

    Support::ScratchFolder scratch;
    Support::WriteFile(scratch / "f.bin", data);
    EXPECT_EQ(hex(PackageReader::CalcHashAsync((scratch / "f.bin").string()).get()),
              Support::Blake3Hex(data));
    // An empty file must hash to BLAKE3 of empty input; the missing file below throws
    // filesystem_error from get().
    Support::WriteFile(scratch / "empty", "");
    EXPECT_EQ(hex(PackageReader::CalcHashAsync((scratch / "empty").string()).get()), Support::Blake3Hex(""));
    EXPECT_THROW(PackageReader::CalcHashAsync((scratch / "missing").string()).get(),
                 std::filesystem::filesystem_error);
}

}  // namespace
