// The readers of GameConfig.lkcf and FileCatalog.lkfc against files from our own writer: the errors of each
// stage, what passes through unchanged, and the wiping of key material on every path past the header.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

#include "common/BuildPasswords.h"
#include "common/JsonSerializer.h"
#include "common/LarkspurUtilities.h"
#include "common/detail/KeyMaterialObserver.h"
#include "platform/BrotliDecodeStream.h"
#include "support/ProtectedFile.h"
#include "support/Scratch.h"

using namespace Corvane::LarkspurCommon;
using Support::Bytes;

namespace {

namespace BuildPasswords = Corvane::LarkspurCommon::BuildPasswords;

// Records what the readers do with their key material.
class KeyMaterialRecorder final : public Detail::KeyMaterialObserver {
public:
    KeyMaterialRecorder() { Detail::SetKeyMaterialObserver(this); }
    ~KeyMaterialRecorder() override { Detail::SetKeyMaterialObserver(nullptr); }

    void KeyDerivationStarted() override {
        ++derivations;
        if (onDerivation) {
            onDerivation();
        }
    }

    void KeyMaterialWiped(std::span<const std::uint8_t> key, std::span<const std::uint8_t> salt,
                          std::span<const std::uint8_t> iv) override {
        ++wipes;
        const auto zero = [](std::span<const std::uint8_t> bytes) {
            return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
        };
        sizesRight = sizesRight && key.size() == 32 && salt.size() == 16 && iv.size() == 16;
        allZero = allZero && zero(key) && zero(salt) && zero(iv);
    }

    void PrederivedKeyWiped(std::span<const std::uint8_t> key, std::span<const std::uint8_t> salt) override {
        ++prederivedWipes;
        sizesRight = sizesRight && key.size() == 32 && salt.size() == 16;
        allZero = allZero && std::all_of(key.begin(), key.end(), [](std::uint8_t b) { return b == 0; }) &&
                  std::all_of(salt.begin(), salt.end(), [](std::uint8_t b) { return b == 0; });
    }

    int derivations = 0;
    int wipes = 0;
    int prederivedWipes = 0;
    bool allZero = true;
    bool sizesRight = true;
    std::function<void()> onDerivation;
};

constexpr Support::Salt TestSalt = {0x5a, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xa5};
constexpr Support::Iv TestIv = {0xc3, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 0x3c};

enum class Reader { Manifest, Catalog };

std::string_view PasswordOf(Reader reader) {
    return reader == Reader::Manifest ? BuildPasswords::Manifest() : BuildPasswords::Catalog();
}

// Opens the file with the reader; true when a record came back, false for none.
bool Open(Reader reader, const std::string& path, std::stop_token token = {}) {
    if (reader == Reader::Manifest) {
        return LarkspurUtilities::ReadEncryptedManifest(path, token) != nullptr;
    }
    return LarkspurUtilities::ReadEncryptedFileCatalog(path, token) != nullptr;
}

const char* NameOf(Reader reader) {
    return reader == Reader::Manifest ? "manifest" : "catalog";
}

constexpr Reader BothReaders[] = {Reader::Manifest, Reader::Catalog};

constexpr std::string_view ManifestJson =
    R"({"manifestVersion":8,"bootInfo":{"gameName":"Demo"},"binFileList":[{"fileName":"a","fileHash":"b"}]})";
constexpr std::string_view CatalogJson = R"({"catalog":[{"fileName":"a/b.txt","fileHash":"00"}]})";

std::string_view JsonFor(Reader reader) {
    return reader == Reader::Manifest ? ManifestJson : CatalogJson;
}

template <class Error>
std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error of the expected type)";
}

// A damaged configuration file fails as the cipher's fixed error, and its key material is wiped once.
void ExpectAccessDeniedWithKeyWiped(const Support::ScratchFolder& scratch, const Bytes& file,
                                    const char* name) {
    KeyMaterialRecorder recorder;
    Support::WriteFile(scratch / "damaged", file);
    EXPECT_EQ(MessageOf<AccessDeniedError>(
                  [&] { LarkspurUtilities::ReadEncryptedManifest((scratch / "damaged").string()); }),
              "Invalid password or corrupted file.")
        << name;
    EXPECT_EQ(recorder.wipes, 1) << name;
    EXPECT_TRUE(recorder.allZero) << name;
}

}  // namespace

TEST(ProtectedFile, SoundFilesOpenAndLeaveOnlyZeroedKeyMaterial) {
    Support::ScratchFolder scratch;
    for (const Reader reader : BothReaders) {
        KeyMaterialRecorder recorder;
        const auto path = scratch / (std::string(NameOf(reader)) + ".bin");
        Support::WriteFile(path,
                           Support::MakeProtectedFile(JsonFor(reader), PasswordOf(reader), TestSalt, TestIv));

        EXPECT_TRUE(Open(reader, path.string())) << NameOf(reader);
        EXPECT_EQ(recorder.derivations, 1) << NameOf(reader);
        EXPECT_EQ(recorder.wipes, 1) << NameOf(reader);
        EXPECT_TRUE(recorder.allZero) << NameOf(reader);
        EXPECT_TRUE(recorder.sizesRight) << NameOf(reader);
    }
}

// A catalog key derived ahead serves the read of a file with the salt it came from, and only that: a file
// with another salt is read with a key derived anew. The key is wiped when let go, used or not.
TEST(ProtectedFile, ACatalogKeyDerivedAheadServesOnlyItsOwnSalt) {
    Support::ScratchFolder scratch;
    Support::Salt otherSalt = TestSalt;
    otherSalt[15] ^= 1;  // the last byte: a comparison that stopped early would miss it
    const auto path = (scratch / "FileCatalog.lkfc").string();
    const auto other = (scratch / "Other.lkfc").string();
    Support::WriteFile(path,
                       Support::MakeProtectedFile(CatalogJson, BuildPasswords::Catalog(), TestSalt, TestIv));
    Support::WriteFile(other,
                       Support::MakeProtectedFile(CatalogJson, BuildPasswords::Catalog(), otherSalt, TestIv));
    EXPECT_EQ(LarkspurUtilities::ReadProtectedFileSalt(path), TestSalt);

    KeyMaterialRecorder recorder;
    auto key = LarkspurUtilities::DeriveFileCatalogKey(TestSalt);
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(key->IsFor(TestSalt));
    EXPECT_FALSE(key->IsFor(otherSalt));
    EXPECT_EQ(recorder.derivations, 1);
    EXPECT_NE(LarkspurUtilities::ReadEncryptedFileCatalog(path, {}, key.get()), nullptr);
    EXPECT_EQ(recorder.derivations, 1) << "the key derived ahead served";
    EXPECT_NE(LarkspurUtilities::ReadEncryptedFileCatalog(other, {}, key.get()), nullptr);
    EXPECT_EQ(recorder.derivations, 2) << "another salt needs its own key";
    EXPECT_EQ(recorder.wipes, 2);
    EXPECT_EQ(recorder.prederivedWipes, 0);
    key.reset();
    EXPECT_EQ(recorder.prederivedWipes, 1);

    // Never used: wiped all the same.
    LarkspurUtilities::DeriveFileCatalogKey(otherSalt).reset();
    EXPECT_EQ(recorder.prederivedWipes, 2);
    EXPECT_TRUE(recorder.allZero);
    EXPECT_TRUE(recorder.sizesRight);
}

// A key derived ahead serves only the kind of file it was derived for: the two kinds have their own
// passwords, so a configuration and a catalog that happen to share a salt still need a key each. A key of the
// wrong kind changes nothing the reader gives back, and is wiped like any other.
TEST(ProtectedFile, AKeyDerivedAheadServesOnlyItsOwnKindOfFile) {
    Support::ScratchFolder scratch;
    const auto manifest = (scratch / "GameConfig.lkcf").string();
    const auto catalog = (scratch / "FileCatalog.lkfc").string();
    Support::WriteFile(
        manifest, Support::MakeProtectedFile(ManifestJson, BuildPasswords::Manifest(), TestSalt, TestIv));
    Support::WriteFile(catalog,
                       Support::MakeProtectedFile(CatalogJson, BuildPasswords::Catalog(), TestSalt, TestIv));

    KeyMaterialRecorder recorder;
    auto manifestKey = LarkspurUtilities::DeriveManifestKey(TestSalt);
    auto catalogKey = LarkspurUtilities::DeriveFileCatalogKey(TestSalt);
    ASSERT_NE(manifestKey, nullptr);
    ASSERT_NE(catalogKey, nullptr);
    EXPECT_EQ(recorder.derivations, 2);

    const auto read = LarkspurUtilities::ReadEncryptedManifest(manifest, {}, manifestKey.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(*read->BootInfo()->GameName(), "Demo");
    EXPECT_EQ(recorder.derivations, 2) << "the configuration key derived ahead served";
    EXPECT_NE(LarkspurUtilities::ReadEncryptedFileCatalog(catalog, {}, catalogKey.get()), nullptr);
    EXPECT_EQ(recorder.derivations, 2) << "the catalog key derived ahead served";

    EXPECT_NE(LarkspurUtilities::ReadEncryptedManifest(manifest, {}, catalogKey.get()), nullptr);
    EXPECT_EQ(recorder.derivations, 3) << "a catalog key is no configuration key";
    EXPECT_NE(LarkspurUtilities::ReadEncryptedFileCatalog(catalog, {}, manifestKey.get()), nullptr);
    EXPECT_EQ(recorder.derivations, 4) << "a configuration key is no catalog key";

    manifestKey.reset();
    catalogKey.reset();
    EXPECT_EQ(recorder.prederivedWipes, 2);
    EXPECT_EQ(recorder.wipes, 4);
    EXPECT_TRUE(recorder.allZero);
    EXPECT_TRUE(recorder.sizesRight);
}

// A header too short for a salt gives none; the read itself reports the damage.
TEST(ProtectedFile, NoSaltWithoutAWholeOne) {
    Support::ScratchFolder scratch;
    Support::WriteFile(scratch / "short", Bytes(15, 0x42));
    EXPECT_EQ(LarkspurUtilities::ReadProtectedFileSalt((scratch / "short").string()), std::nullopt);
    EXPECT_EQ(LarkspurUtilities::ReadProtectedFileSalt((scratch / "missing").string()), std::nullopt);
}

TEST(ProtectedFile, RecordsComeBackAsWritten) {
    Support::ScratchFolder scratch;
    Support::WriteProtectedFile(scratch / "GameConfig.lkcf", ManifestJson, BuildPasswords::Manifest());
    Support::WriteProtectedFile(scratch / "FileCatalog.lkfc", CatalogJson, BuildPasswords::Catalog());

    const auto manifest = LarkspurUtilities::ReadEncryptedManifest((scratch / "GameConfig.lkcf").string());
    ASSERT_NE(manifest, nullptr);
    EXPECT_EQ(manifest->ManifestVersion(), 8);
    ASSERT_NE(manifest->BootInfo(), nullptr);
    EXPECT_EQ(manifest->BootInfo()->GameName(), Text("Demo"));
    ASSERT_NE(manifest->BinFileList(), nullptr);
    ASSERT_EQ(manifest->BinFileList()->size(), 1u);
    EXPECT_EQ(manifest->BinFileList()->at(0)->FileHash(), Text("b"));

    const auto catalog = LarkspurUtilities::ReadEncryptedFileCatalog((scratch / "FileCatalog.lkfc").string());
    ASSERT_NE(catalog, nullptr);
    ASSERT_NE(catalog->Catalog(), nullptr);
    ASSERT_EQ(catalog->Catalog()->size(), 1u);
    EXPECT_EQ(catalog->Catalog()->at(0)->FileName(), Text("a/b.txt"));
}

TEST(ProtectedFile, NullDocumentGivesNone) {
    Support::ScratchFolder scratch;
    for (const Reader reader : BothReaders) {
        KeyMaterialRecorder recorder;
        const auto path = scratch / NameOf(reader);
        Support::WriteFile(path, Support::MakeProtectedFile("null", PasswordOf(reader), TestSalt, TestIv));
        EXPECT_FALSE(Open(reader, path.string())) << NameOf(reader);
        EXPECT_EQ(recorder.wipes, 1);
        EXPECT_TRUE(recorder.allZero);
    }
}

TEST(ProtectedFile, NoFileAtThePathIsFileNotFoundCarryingThePath) {
    Support::ScratchFolder scratch;
    Support::WriteFile(scratch / "file.lkcf", "0123456789abcdef0123456789abcdef0123456789abcdef");
    // On this platform a backslash is part of a name, yet a trailing one still means "no file".
    Support::WriteFile(scratch / "ends-in-backslash\\", "0123456789abcdef0123456789abcdef0123456789abcdef");
    std::filesystem::create_directories(scratch / "folder.lkcf");
    std::filesystem::create_symlink(scratch / "absent", scratch / "dangling.lkcf");

    std::vector<std::string> paths = {
        (scratch / "absent.lkcf").string(),
        (scratch / "folder.lkcf").string(),
        (scratch / "file.lkcf").string() + "/",
        (scratch / "ends-in-backslash\\").string(),
        (scratch / "file.lkcf" / "below-a-file").string(),
        (scratch / "dangling.lkcf").string(),
        // Malformed: the system would see only the part before the NUL byte, which names a file.
        (scratch / "file.lkcf").string() + std::string(1, '\0') + "tail",
        "",
    };
    if (::geteuid() != 0) {
        // A path whose existence cannot be examined for lack of rights.
        Support::WriteFile(scratch / "locked" / "inside.lkcf", "0123456789abcdef0123456789abcdef");
        std::filesystem::permissions(scratch / "locked", std::filesystem::perms::none);
        paths.push_back((scratch / "locked" / "inside.lkcf").string());
    }

    for (const Reader reader : BothReaders) {
        for (const auto& path : paths) {
            KeyMaterialRecorder recorder;
            try {
                Open(reader, path);
                ADD_FAILURE() << NameOf(reader) << " opened " << path;
            } catch (const FileNotFoundError& e) {
                EXPECT_STREQ(e.what(), "Manifest file not found");
                EXPECT_EQ(e.Path(), path);
            }
            EXPECT_EQ(recorder.derivations, 0);
        }
    }
}

TEST(ProtectedFile, HeaderShorterThan32BytesIsInvalidDataWithoutAKey) {
    Support::ScratchFolder scratch;
    for (const std::size_t size : {0u, 1u, 15u, 16u, 17u, 31u}) {
        KeyMaterialRecorder recorder;
        const auto path = scratch / ("short-" + std::to_string(size));
        Support::WriteFile(path, Bytes(size, 0x42));
        for (const Reader reader : BothReaders) {
            EXPECT_EQ(MessageOf<InvalidDataError>([&] { Open(reader, path.string()); }),
                      "File is too short to contain a valid salt/IV header.")
                << NameOf(reader) << " size " << size;
        }
        EXPECT_EQ(recorder.derivations, 0) << "size " << size;
        EXPECT_EQ(recorder.wipes, 0) << "size " << size;
    }
}

TEST(ProtectedFile, HeaderWithoutCiphertextFailsAsACryptographicFailure) {
    Support::ScratchFolder scratch;
    KeyMaterialRecorder recorder;
    Bytes file = Support::MakeProtectedFile(ManifestJson, BuildPasswords::Manifest(), TestSalt, TestIv);
    file.resize(32);
    Support::WriteFile(scratch / "exactly-32", file);
    EXPECT_EQ(MessageOf<AccessDeniedError>(
                  [&] { LarkspurUtilities::ReadEncryptedManifest((scratch / "exactly-32").string()); }),
              "Invalid password or corrupted file.");
    EXPECT_EQ(recorder.wipes, 1);
    EXPECT_TRUE(recorder.allZero);
}

TEST(ProtectedFile, DamagedCiphertextIsAccessDenied) {
    Support::ScratchFolder scratch;
    const Bytes sound =
        Support::MakeProtectedFile(ManifestJson, BuildPasswords::Manifest(), TestSalt, TestIv);

    // Padding that is not PKCS#7, found only once the Brotli stream needs the last block: the plaintext is
    // the Brotli stream, then filler up to a block boundary ending in a zero byte; the real padding block is
    // cut off, so the zero byte is read as the padding length.
    std::string json(ManifestJson);
    Bytes brotli = Support::BrotliCompress(Support::ToBytes(json));
    while (brotli.size() % 16 == 0) {
        json += ' ';
        brotli = Support::BrotliCompress(Support::ToBytes(json));
    }
    Bytes plaintext = brotli;
    plaintext.resize((brotli.size() / 16 + 1) * 16, 0);
    Bytes badPadding =
        Support::EncryptProtectedPayload(plaintext, BuildPasswords::Manifest(), TestSalt, TestIv);
    badPadding.resize(badPadding.size() - 16);

    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"ciphertext not a whole number of blocks", Bytes(sound.begin(), sound.end() - 1)},
        {"last block cut off", Bytes(sound.begin(), sound.end() - 16)},
        {"padding that is not PKCS#7", badPadding},
    };
    for (const auto& c : cases) {
        ExpectAccessDeniedWithKeyWiped(scratch, c.file, c.name);
    }
}

// The compressed document must end where the ciphertext ends. Whatever lies behind it is damage, and damage
// that the cipher finds outranks the JSON error that the same damage caused further up.
TEST(ProtectedFile, DamageBehindTheDocumentIsAccessDenied) {
    Support::ScratchFolder scratch;
    const auto password = BuildPasswords::Manifest();
    const Bytes document = Support::BrotliCompress(Support::ToBytes(ManifestJson));
    Bytes documentThenMore = document;
    documentThenMore.resize(document.size() + 40, 'x');
    Bytes emptyThenNoise = Support::BrotliCompress(Bytes{});
    const Bytes noise = Support::ToBytes("noise that follows a stream which has already ended");
    emptyThenNoise.insert(emptyThenNoise.end(), noise.begin(), noise.end());
    // A document the JSON layer refuses at once, then filler up to a block boundary ending in a zero byte,
    // with the real padding block cut off: the zero reads as a padding length.
    Bytes refusedThenBadPadding = Support::BrotliCompress(Support::ToBytes("{oops"));
    refusedThenBadPadding.resize((refusedThenBadPadding.size() / 16 + 2) * 16, 0);
    Bytes badPadding = Support::EncryptProtectedPayload(refusedThenBadPadding, password, TestSalt, TestIv);
    badPadding.resize(badPadding.size() - 16);
    const Bytes sound = Support::MakeProtectedFile(ManifestJson, password, TestSalt, TestIv);
    const Bytes more = Support::EncryptProtectedPayload(documentThenMore, password, TestSalt, TestIv);
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"bytes after the document, inside the cipher", more},
        {"ciphertext not whole blocks after the document", Bytes(more.begin(), more.end() - 3)},
        {"an empty stream, then more",
         Support::EncryptProtectedPayload(emptyThenNoise, password, TestSalt, TestIv)},
        {"a refused document in a file with spoilt padding", badPadding},
        {"a block appended to a sound file",
         [&] {
             Bytes file = sound;
             file.insert(file.end(), sound.end() - 16, sound.end());
             return file;
         }()},
    };
    for (const auto& c : cases) {
        ExpectAccessDeniedWithKeyWiped(scratch, c.file, c.name);
    }
}

TEST(ProtectedFile, WrongPasswordFailsInTheCipherOrTheDecompressor) {
    Support::ScratchFolder scratch;
    const std::string wrong = std::string(BuildPasswords::Manifest()) + "x";
    Support::WriteFile(scratch / "wrong", Support::MakeProtectedFile(ManifestJson, wrong, TestSalt, TestIv));
    // Each reader has its own password: a catalog never opens as a manifest, nor the other way round.
    Support::WriteFile(scratch / "catalog",
                       Support::MakeProtectedFile(ManifestJson, BuildPasswords::Catalog(), TestSalt, TestIv));
    Support::WriteFile(scratch / "manifest",
                       Support::MakeProtectedFile(CatalogJson, BuildPasswords::Manifest(), TestSalt, TestIv));
    const struct {
        Reader reader;
        const char* file;
    } cases[] = {{Reader::Manifest, "wrong"}, {Reader::Manifest, "catalog"}, {Reader::Catalog, "manifest"}};
    for (const auto& c : cases) {
        KeyMaterialRecorder recorder;
        try {
            Open(c.reader, (scratch / c.file).string());
            ADD_FAILURE() << c.file << " opened";
        } catch (const AccessDeniedError& e) {
            EXPECT_STREQ(e.what(), "Invalid password or corrupted file.");
        } catch (const Platform::BrotliDecodeError&) {
        }
        EXPECT_EQ(recorder.wipes, 1) << c.file;
        EXPECT_TRUE(recorder.allZero) << c.file;
    }
}

TEST(ProtectedFile, CatalogPasswordCountsOnlyAsUtf8) {
    const std::string_view password = BuildPasswords::Catalog();
    const auto nonAscii = std::find_if(password.begin(), password.end(),
                                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (nonAscii == password.end()) {
        GTEST_SKIP() << "this build's catalog password is plain ASCII";
    }
    // The same text in a one-byte code page: the non-ASCII character's UTF-8 sequence becomes one byte.
    std::string codePage(password.begin(), nonAscii);
    codePage += '\xd9';
    auto rest = nonAscii;
    while (rest != password.end() && static_cast<unsigned char>(*rest) >= 0x80) {
        ++rest;
    }
    codePage.append(rest, password.end());

    Support::ScratchFolder scratch;
    Support::WriteFile(scratch / "utf8", Support::MakeProtectedFile(CatalogJson, password, TestSalt, TestIv));
    Support::WriteFile(scratch / "codepage",
                       Support::MakeProtectedFile(CatalogJson, codePage, TestSalt, TestIv));
    EXPECT_NE(LarkspurUtilities::ReadEncryptedFileCatalog((scratch / "utf8").string()), nullptr);
    EXPECT_ANY_THROW(LarkspurUtilities::ReadEncryptedFileCatalog((scratch / "codepage").string()));
}

TEST(ProtectedFile, ErrorsOfTheInnerLayersKeepTheirTypeAndNameTheFile) {
    Support::ScratchFolder scratch;
    const auto password = BuildPasswords::Manifest();
    // Not Brotli at all: the reserved first bytes of an invalid window size.
    Support::WriteFile(scratch / "not-brotli",
                       Support::EncryptProtectedPayload(Bytes(40, 0xff), password, TestSalt, TestIv));
    // A Brotli stream cut short.
    Bytes brotli = Support::BrotliCompress(Support::ToBytes(ManifestJson));
    brotli.resize(brotli.size() / 2);
    Support::WriteFile(scratch / "cut-brotli",
                       Support::EncryptProtectedPayload(brotli, password, TestSalt, TestIv));
    Support::WriteFile(scratch / "bad-json",
                       Support::MakeProtectedFile(R"({"manifestVersion":8.0})", password, TestSalt, TestIv));

    const auto startsWithTheFile = [&](const std::exception& error, const char* file) {
        EXPECT_TRUE(std::string(error.what()).starts_with("The file " + (scratch / file).string() + " "))
            << error.what();
    };
    for (const char* file : {"not-brotli", "cut-brotli"}) {
        KeyMaterialRecorder recorder;
        try {
            LarkspurUtilities::ReadEncryptedManifest((scratch / file).string());
            ADD_FAILURE() << file;
        } catch (const Platform::BrotliDecodeError& error) {
            startsWithTheFile(error, file);
        }
        EXPECT_EQ(recorder.wipes, 1) << file;
        EXPECT_TRUE(recorder.allZero) << file;
    }
    KeyMaterialRecorder recorder;
    try {
        LarkspurUtilities::ReadEncryptedManifest((scratch / "bad-json").string());
        ADD_FAILURE();
    } catch (const JsonException& error) {
        startsWithTheFile(error, "bad-json");
        EXPECT_EQ(error.Line(), 1u);
    }
    EXPECT_EQ(recorder.wipes, 1);
    EXPECT_TRUE(recorder.allZero);
}

TEST(ProtectedFile, CancellationPassesThroughFromTheHeaderAndFromTheParse) {
    Support::ScratchFolder scratch;
    const auto path = (scratch / "GameConfig.lkcf").string();
    Support::WriteFile(
        path, Support::MakeProtectedFile(ManifestJson, BuildPasswords::Manifest(), TestSalt, TestIv));
    {
        std::stop_source source;
        source.request_stop();
        KeyMaterialRecorder recorder;
        EXPECT_THROW(LarkspurUtilities::ReadEncryptedManifest(path, source.get_token()),
                     Platform::OperationCanceledError);
        EXPECT_EQ(recorder.derivations, 0);
    }
    {
        // Cancelled while the key is derived, which does not observe the token: the parse does.
        std::stop_source source;
        KeyMaterialRecorder recorder;
        recorder.onDerivation = [&] { source.request_stop(); };
        EXPECT_THROW(LarkspurUtilities::ReadEncryptedManifest(path, source.get_token()),
                     Platform::OperationCanceledError);
        EXPECT_EQ(recorder.wipes, 1);
        EXPECT_TRUE(recorder.allZero);
    }
}
