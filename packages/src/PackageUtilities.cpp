/*
 * Turns a password and IV text into an AES cipher, and extracts a package into a folder on a
 * thread of its own. The package file is read through an optional decryptor, then Brotli decoding,
 * then the tar reader, and every entry goes to the full extraction. The password overload derives
 * its cipher inside the extraction; the other takes a cipher made earlier, with optional listeners
 * for written and landed files.
 */
#include "packages/PackageUtilities.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <vector>

#include "Extraction.h"
#include "packages/PackageErrors.h"
#include "packages/TarArchiveReader.h"
#include "platform/AesCbcDecryptStream.h"
#include "platform/BrotliDecodeStream.h"
#include "platform/FileStream.h"
#include "platform/Processors.h"

namespace Tessel::Package::Core {

namespace fs = std::filesystem;

namespace {

// Wipes what it guards on every way out of the scope.
template <std::size_t N>
struct Secret {
    std::array<std::uint8_t, N> bytes{};
    // Wiping in the destructor also covers an exception thrown by a derivation, so key material
    // never outlives the scope.
    ~Secret() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

void Sha512(const std::string& text, std::array<std::uint8_t, 64>& out) {
    SHA512(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data());
}

template <std::size_t N>
void Pbkdf2(const std::string& password, const std::array<std::uint8_t, 64>& salt,
            std::array<std::uint8_t, N>& out) {
    // OpenSSL returns 1 on success; any other value is turned into the package's own error.
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), PackageUtilities::Pbkdf2Iterations, EVP_sha512(),
                          static_cast<int>(N), out.data()) != 1) {
        throw Platform::CryptographicError("The package key could not be derived from its password.",
                                           "PackageKeyNotDerived");
    }
}

// The steps of a full extraction. The cipher is asked for once the destination exists and the package is
// open, so that a missing package fails before any key is derived.
template <class CipherSource>
void Extract(const std::string& packagePath, const std::string& destination, CipherSource&& cipherSource,
             const std::stop_token& token, const PackageUtilities::FileWritten& fileWritten = {},
             const FileLanded& fileLanded = {}) {
    // Absolute and normalised once, so the extraction and its listeners see a single spelling of
    // the destination.
    const fs::path folder = fs::absolute(destination).lexically_normal();
    fs::create_directories(folder);
    Detail::NamingThePackage(packagePath, [&] {
        Platform::StreamPtr stream =
            std::make_unique<Platform::FileStream>(packagePath, PackageUtilities::PackageReadBufferSize,
                                                   Platform::FileStream::Pipes::WaitCancellably);
        // A null cipher means the package is plain Brotli and no decryptor is put in the chain.
        if (const std::shared_ptr<const AesCipher> cipher = cipherSource()) {
            stream = cipher->CreateDecryptor(std::move(stream));
        }
        stream = std::make_unique<Platform::BrotliDecodeStream>(std::move(stream));
        TarArchiveReader reader(std::move(stream));
        Detail::ExtractAll(reader, folder, token, fileWritten, fileLanded);
    });
}

}  // namespace

AesCipher PackageUtilities::CreateAes(const std::string& password, const std::string& ivText) {
    Secret<64> firstSalt;
    Secret<64> secondSalt;
    Secret<AesCipher::KeySize> key;
    Secret<AesCipher::BlockSize> iv;
    Sha512(password, firstSalt.bytes);
    if (!IsBlank(ivText)) {
        Sha512(ivText, secondSalt.bytes);
    } else {
        // With a blank IV text the second salt is the hash of the first, so it still differs from
        // the key's salt and hangs on the password alone.
        SHA512(firstSalt.bytes.data(), firstSalt.bytes.size(), secondSalt.bytes.data());
    }
    // The IV text enters as configured, white space included. The two derivations are independent and of
    // equal cost, and the first byte of the package waits for both: with a second processor the IV's runs
    // beside the key's.
    auto ivDerivation =
        std::async(Platform::UsableProcessorCount() > 1 ? std::launch::async : std::launch::deferred,
                   [&ivText, &secondSalt, &iv] { Pbkdf2(ivText, secondSalt.bytes, iv.bytes); });
    Pbkdf2(password, firstSalt.bytes, key.bytes);
    // This rethrows a failure of the IV derivation. If the key derivation above throws first,
    // destroying the future of an async launch waits for the IV thread, so it never writes into
    // secrets already wiped.
    ivDerivation.get();
    return AesCipher(key.bytes, iv.bytes);
}

std::future<void> PackageUtilities::DecompressPackageToFolderAsync(const std::string& packagePath,
                                                                   const std::string& destination,
                                                                   const std::string& password,
                                                                   const std::string& ivText,
                                                                   std::stop_token token) {
    // Every argument is captured by value, because the task outlives the caller's strings.
    return std::async(std::launch::async, [packagePath, destination, password, ivText, token] {
        Extract(
            packagePath, destination,
            [&] {
                // A blank password means an unencrypted package; otherwise the costly derivation
                // runs only once the package has been opened.
                return IsBlank(password) ? nullptr
                                         : std::make_shared<const AesCipher>(CreateAes(password, ivText));
            },
            token);
    });
}

std::future<void> PackageUtilities::DecompressPackageToFolderAsync(
    const std::string& packagePath, const std::string& destination, std::shared_ptr<const AesCipher> cipher,
    std::stop_token token, FileWritten fileWritten, FileLanded fileLanded) {
    return std::async(
        std::launch::async, [packagePath, destination, cipher = std::move(cipher), token,
                             fileWritten = std::move(fileWritten), fileLanded = std::move(fileLanded)] {
            // The cipher is only handed on, so one derivation can serve many extractions.
            Extract(
                packagePath, destination, [&] { return cipher; }, token, fileWritten, fileLanded);
        });
}

}  // namespace Tessel::Package::Core
