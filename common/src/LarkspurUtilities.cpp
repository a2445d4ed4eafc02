#include "common/LarkspurUtilities.h"

#include <blake3.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>

#include "Pbkdf2HmacSha3512.h"
#include "common/BuildPasswords.h"
#include "common/FileListSerializer.h"
#include "common/JsonException.h"
#include "common/JsonSerializer.h"
#include "common/ManifestSerializer.h"
#include "common/detail/KeyMaterialObserver.h"
#include "platform/AesCbcDecryptStream.h"
#include "platform/BrotliDecodeStream.h"
#include "platform/FileHead.h"
#include "platform/FileStream.h"
#include "platform/Hex.h"
#include "platform/OperatingSystem.h"
#include "platform/Paths.h"

namespace Corvane::LarkspurCommon {

namespace Detail {

namespace {
std::atomic<KeyMaterialObserver*> observer{nullptr};
}  // namespace

void SetKeyMaterialObserver(KeyMaterialObserver* value) {
    observer.store(value);
}

}  // namespace Detail

namespace {

// The header is small; the key derivation dominates the cost, so a small buffer costs nothing.
constexpr std::size_t ProtectedFileBufferSize = 4096;
constexpr std::size_t HashBlockSize = 131072;
// Windows builds before this one derive protected-file keys through the portable form.
constexpr int FirstBuildWithNativeDerivation = 25325;

// The platform's file test (Platform::FileExists), plus two rules of the file format's home platform: a
// trailing backslash also ends in a separator there, and a path holding a NUL byte is malformed (the system
// calls would see only the part before it, so a different file could open).
bool PortableFileExists(const std::string& path) {
    if (path.empty() || path.back() == '\\' || path.find('\0') != std::string::npos) {
        return false;
    }
    return Platform::FileExists(path);
}

// Wipes the key material of one read when the read is left, whichever way, and lets a test observer look at
// the buffers afterwards.
class KeyMaterialWipe {
public:
    KeyMaterialWipe(std::span<std::uint8_t> key, std::span<std::uint8_t> salt, std::span<std::uint8_t> iv)
        : key_(key), salt_(salt), iv_(iv) {}
    KeyMaterialWipe(const KeyMaterialWipe&) = delete;
    KeyMaterialWipe& operator=(const KeyMaterialWipe&) = delete;

    ~KeyMaterialWipe() {
        OPENSSL_cleanse(key_.data(), key_.size());
        OPENSSL_cleanse(salt_.data(), salt_.size());
        OPENSSL_cleanse(iv_.data(), iv_.size());
        if (auto* observer = Detail::observer.load()) {
            observer->KeyMaterialWiped(key_, salt_, iv_);
        }
    }

private:
    std::span<std::uint8_t> key_;
    std::span<std::uint8_t> salt_;
    std::span<std::uint8_t> iv_;
};

void Pbkdf2HmacSha3512(std::string_view password, std::span<const std::uint8_t> salt, std::int32_t iterations,
                       std::span<std::uint8_t> key) {
    if (iterations < 1) {
        throw Platform::CryptographicError("A key cannot be derived with fewer than one iteration.",
                                           "KeyWithoutIterations");
    }
    Detail::Pbkdf2HmacSha3512(
        std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()), salt,
        static_cast<std::uint32_t>(iterations), key);
}

}  // namespace

void LarkspurUtilities::DeriveKey(std::string_view password, std::span<const std::uint8_t> salt,
                                  std::int32_t iterations, std::span<std::uint8_t, KeySize> key) {
    // Windows builds before 25325 take the portable form; every other system derives straight into the
    // caller's buffer. Both give the bytes that any other PBKDF2-HMAC-SHA3-512 gives.
    if (Platform::IsWindows() && Platform::WindowsBuildNumber() < FirstBuildWithNativeDerivation) {
        std::vector<std::uint8_t> portable = DeriveKeyPortable(password, salt, iterations, key.size());
        std::copy(portable.begin(), portable.end(), key.begin());
        OPENSSL_cleanse(portable.data(), portable.size());
        return;
    }
    Pbkdf2HmacSha3512(password, salt, iterations, key);
}

std::vector<std::uint8_t> LarkspurUtilities::DeriveKeyPortable(std::string_view password,
                                                               std::span<const std::uint8_t> salt,
                                                               std::int32_t iterations,
                                                               std::size_t keyLength) {
    std::vector<std::uint8_t> key(keyLength);
    Pbkdf2HmacSha3512(password, salt, iterations, key);
    return key;
}

ProtectedFileKey::~ProtectedFileKey() {
    OPENSSL_cleanse(key_.data(), key_.size());
    OPENSSL_cleanse(salt_.data(), salt_.size());
    if (auto* observer = Detail::observer.load()) {
        observer->PrederivedKeyWiped(key_, salt_);
    }
}

bool ProtectedFileKey::IsFor(const ProtectedFileSalt& salt) const {
    return CRYPTO_memcmp(salt_.data(), salt.data(), salt.size()) == 0;
}

std::string_view LarkspurUtilities::PasswordOf(ProtectedFileKey::Kind kind) {
    return kind == ProtectedFileKey::Kind::Manifest ? BuildPasswords::Manifest() : BuildPasswords::Catalog();
}

std::shared_ptr<const ProtectedFileKey> LarkspurUtilities::DeriveKeyAhead(ProtectedFileKey::Kind kind,
                                                                          const ProtectedFileSalt& salt) {
    static_assert(sizeof(ProtectedFileKey::salt_) == SaltSize && sizeof(ProtectedFileKey::key_) == KeySize);
    std::shared_ptr<ProtectedFileKey> key(new ProtectedFileKey(kind));
    key->salt_ = salt;
    try {
        if (auto* observer = Detail::observer.load()) {
            observer->KeyDerivationStarted();
        }
        DeriveKey(PasswordOf(kind), key->salt_, Iterations, key->key_);
    } catch (const std::exception&) {
        return nullptr;  // the key, wiped as it goes
    }
    return key;
}

std::shared_ptr<const ProtectedFileKey> LarkspurUtilities::DeriveManifestKey(const ProtectedFileSalt& salt) {
    return DeriveKeyAhead(ProtectedFileKey::Kind::Manifest, salt);
}

std::shared_ptr<const ProtectedFileKey> LarkspurUtilities::DeriveFileCatalogKey(
    const ProtectedFileSalt& salt) {
    return DeriveKeyAhead(ProtectedFileKey::Kind::Catalog, salt);
}

std::optional<ProtectedFileSalt> LarkspurUtilities::ReadProtectedFileSalt(const std::string& path) {
    const auto head = Platform::ReadFileHead(path, SaltSize);
    if (!head || head->size() != SaltSize) {
        return std::nullopt;
    }
    ProtectedFileSalt salt;
    std::copy(head->begin(), head->end(), salt.begin());
    return salt;
}

void LarkspurUtilities::ReadProtectedFile(
    const std::string& path, ProtectedFileKey::Kind kind,
    const std::function<void(Platform::Stream&, std::stop_token)>& parse, std::stop_token token,
    const ProtectedFileKey* prederived) {
    if (!PortableFileExists(path)) {
        throw FileNotFoundError(path);
    }
    auto file = std::make_unique<Platform::FileStream>(path, ProtectedFileBufferSize);

    // A short header closes the file and fails before any key exists; what was read of it is no secret.
    std::array<std::uint8_t, SaltSize> salt{};
    std::array<std::uint8_t, IvSize> iv{};
    if (file->ReadAtMost(salt, token) != salt.size() || file->ReadAtMost(iv, token) != iv.size()) {
        throw InvalidDataError();
    }

    std::array<std::uint8_t, KeySize> key{};
    const KeyMaterialWipe wipe(key, salt, iv);
    try {
        // The key depends on nothing but the password and the salt, so a key derived ahead from the same
        // salt is this file's key.
        if (prederived != nullptr && prederived->kind_ == kind && prederived->IsFor(salt)) {
            key = prederived->key_;
        } else {
            if (auto* observer = Detail::observer.load()) {
                observer->KeyDerivationStarted();
            }
            DeriveKey(PasswordOf(kind), salt, Iterations, key);
        }
        // The cipher keeps its own copies of key and IV and wipes them when the layers close, which happens
        // before this block is left, so before the buffers above are wiped.
        Platform::BrotliDecodeStream json(
            std::make_unique<Platform::AesCbcDecryptStream>(std::move(file), key, iv));
        try {
            parse(json, token);
        } catch (const JsonException&) {
            // Noise from a wrong key or damaged data can read as the start of a document. The layers below
            // judge the rest of the file first: their finding, if any, is the true cause.
            std::array<std::uint8_t, ProtectedFileBufferSize> rest;
            while (json.Read(rest, token) != 0) {
            }
            throw;
        }
    } catch (const Platform::CryptographicError&) {
        throw AccessDeniedError();
    } catch (const Platform::TrailingDataError&) {
        // Bytes after the compressed document: damage, or a wrong key whose first bytes happened to decode
        // as a whole, short stream.
        throw AccessDeniedError();
    } catch (const Platform::BrotliDecodeError& error) {
        // The layers below know no file; the player needs to know which one is damaged. The type stays.
        throw Platform::BrotliDecodeError("The file " + path + " cannot be read. " + error.what() +
                                              " Please re-install or re-download the game.",
                                          "File" + error.MessageId(), {path});
    } catch (const JsonException& error) {
        throw JsonException(
            "The file " + path + " holds settings that cannot be read: " + error.Description(), error.Line(),
            error.Column(), error.ByteOffset(), path);
    }
}

std::shared_ptr<TesselManifest> LarkspurUtilities::ReadEncryptedManifest(const std::string& path,
                                                                         std::stop_token token) {
    return ReadEncryptedManifest(path, std::move(token), nullptr);
}

std::shared_ptr<TesselManifest> LarkspurUtilities::ReadEncryptedManifest(const std::string& path,
                                                                         std::stop_token token,
                                                                         const ProtectedFileKey* key) {
    std::shared_ptr<TesselManifest> manifest;
    ReadProtectedFile(
        path, ProtectedFileKey::Kind::Manifest,
        [&manifest](Platform::Stream& json, std::stop_token parseToken) {
            manifest = JsonSerializer::Deserialize(json, ManifestSerializer::Default().TesselManifest(),
                                                   std::move(parseToken));
        },
        std::move(token), key);
    return manifest;
}

std::shared_ptr<FileCatalog> LarkspurUtilities::ReadEncryptedFileCatalog(const std::string& path,
                                                                         std::stop_token token) {
    return ReadEncryptedFileCatalog(path, std::move(token), nullptr);
}

std::shared_ptr<FileCatalog> LarkspurUtilities::ReadEncryptedFileCatalog(const std::string& path,
                                                                         std::stop_token token,
                                                                         const ProtectedFileKey* key) {
    std::shared_ptr<FileCatalog> catalog;
    ReadProtectedFile(
        path, ProtectedFileKey::Kind::Catalog,
        [&catalog](Platform::Stream& json, std::stop_token parseToken) {
            catalog = JsonSerializer::Deserialize(json, FileListSerializer::Default().FileCatalog(),
                                                  std::move(parseToken));
        },
        std::move(token), key);
    return catalog;
}

std::string LarkspurUtilities::CalcHash(const std::string& path, std::stop_token token) {
    // A block as large as the file buffer goes straight from the kernel into the block, without a second
    // copy.
    Platform::FileStream file(path, HashBlockSize);
    return CalcHash(file, std::move(token));
}

std::string LarkspurUtilities::CalcHash(Platform::Stream& stream, std::stop_token token) {
    const auto block = std::make_unique_for_overwrite<std::uint8_t[]>(HashBlockSize);
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    while (const std::size_t n = stream.Read(std::span(block.get(), HashBlockSize), token)) {
        blake3_hasher_update(&hasher, block.get(), n);
    }
    std::array<std::uint8_t, BLAKE3_OUT_LEN> digest{};
    blake3_hasher_finalize(&hasher, digest.data(), digest.size());

    return Platform::LowerHex(digest);
}

}  // namespace Corvane::LarkspurCommon
