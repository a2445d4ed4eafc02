// Stateless operations of the shared library: reading the two protected JSON files and the BLAKE3 digest of a
// file. Every operation blocks the calling thread; callers that want overlap run them on a pool.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/FileCatalog.h"
#include "common/ProtectedFileErrors.h"
#include "common/TesselManifest.h"
#include "platform/Stream.h"

namespace Corvane::LarkspurCommon {

// The salt in a protected file's header: with the build's password, all its key depends on.
using ProtectedFileSalt = std::array<std::uint8_t, 16>;

// A protected file's key derived ahead of the read, from a salt known beforehand, so that the costly
// derivation can run beside other work. A read uses it only for a file with the same salt. Wipes key and salt
// when destroyed, whether or not a read used it.
class ProtectedFileKey {
public:
    ~ProtectedFileKey();
    ProtectedFileKey(const ProtectedFileKey&) = delete;
    ProtectedFileKey& operator=(const ProtectedFileKey&) = delete;

    // Whether this is the key for a file with this salt; compared in constant time.
    bool IsFor(const ProtectedFileSalt& salt) const;

private:
    friend class LarkspurUtilities;
    // Each kind of protected file has its own password, so a key serves only the kind it was derived for.
    enum class Kind { Manifest, Catalog };
    explicit ProtectedFileKey(Kind kind) : kind_(kind) {}

    Kind kind_;
    ProtectedFileSalt salt_{};
    std::array<std::uint8_t, 32> key_{};
};

class LarkspurUtilities {
public:
    LarkspurUtilities() = delete;

    // Reads GameConfig.lkcf. Returns nullptr when the JSON text is the literal null. Fails with
    // FileNotFoundError, InvalidDataError or AccessDeniedError; errors of the file system, the Brotli layer
    // and the JSON reader, and cancellation, pass through unchanged.
    static std::shared_ptr<TesselManifest> ReadEncryptedManifest(const std::string& path,
                                                                 std::stop_token token = {});

    // The same with a key derived ahead (may be nullptr): used when it is a configuration key for the file's
    // salt, and the key is derived anew otherwise.
    static std::shared_ptr<TesselManifest> ReadEncryptedManifest(const std::string& path,
                                                                 std::stop_token token,
                                                                 const ProtectedFileKey* key);

    // The key that ReadEncryptedManifest needs for a configuration with this salt; nullptr when the
    // derivation fails, as for DeriveFileCatalogKey.
    static std::shared_ptr<const ProtectedFileKey> DeriveManifestKey(const ProtectedFileSalt& salt);

    // Reads FileCatalog.lkfc; otherwise as ReadEncryptedManifest.
    static std::shared_ptr<FileCatalog> ReadEncryptedFileCatalog(const std::string& path,
                                                                 std::stop_token token = {});

    // The same with a key derived ahead (may be nullptr): used when it is a catalog key for the file's salt,
    // and the key is derived anew otherwise.
    static std::shared_ptr<FileCatalog> ReadEncryptedFileCatalog(const std::string& path,
                                                                 std::stop_token token,
                                                                 const ProtectedFileKey* key);

    // The key that ReadEncryptedFileCatalog needs for a catalog with this salt. nullptr when the derivation
    // fails: only a head start is lost, and the read then derives the key itself and reports what is wrong.
    static std::shared_ptr<const ProtectedFileKey> DeriveFileCatalogKey(const ProtectedFileSalt& salt);

    // The salt in the header of the protected file at path, read without following a symbolic link or
    // waiting on anything but a regular file; none when no regular file with a whole salt stands there.
    static std::optional<ProtectedFileSalt> ReadProtectedFileSalt(const std::string& path);

    // BLAKE3 of the file's bytes as 64 lowercase hexadecimal digits. File-system errors and cancellation pass
    // through unchanged.
    static std::string CalcHash(const std::string& path, std::stop_token token = {});
    // The same, of the stream from where it stands to its end; the stream is read in blocks of the same size.
    static std::string CalcHash(Platform::Stream& stream, std::stop_token token = {});

private:
    friend struct KeyDerivationTestAccess;

    static constexpr std::size_t KeySize = 32;
    static constexpr std::size_t SaltSize = 16;
    static constexpr std::size_t IvSize = 16;
    static constexpr std::int32_t Iterations = 600000;

    // PBKDF2-HMAC-SHA3-512 of the password's UTF-8 bytes into the caller's buffer, so that the only copy of
    // the key is one the caller wipes.
    static void DeriveKey(std::string_view password, std::span<const std::uint8_t> salt,
                          std::int32_t iterations, std::span<std::uint8_t, KeySize> key);

    // The same derivation for any key length, returned in a new buffer that the caller must wipe.
    static std::vector<std::uint8_t> DeriveKeyPortable(std::string_view password,
                                                       std::span<const std::uint8_t> salt,
                                                       std::int32_t iterations, std::size_t keyLength);

    // The one procedure behind both readers: header, key, decryption and decompression, then `parse` over the
    // decompressed JSON text.
    static void ReadProtectedFile(const std::string& path, ProtectedFileKey::Kind kind,
                                  const std::function<void(Platform::Stream&, std::stop_token)>& parse,
                                  std::stop_token token, const ProtectedFileKey* prederived);

    static std::shared_ptr<const ProtectedFileKey> DeriveKeyAhead(ProtectedFileKey::Kind kind,
                                                                  const ProtectedFileSalt& salt);
    static std::string_view PasswordOf(ProtectedFileKey::Kind kind);
};

}  // namespace Corvane::LarkspurCommon
