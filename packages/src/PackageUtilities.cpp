#include "packages/PackageUtilities.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "DestinationTree.h"
#include "packages/PackageErrors.h"
#include "packages/TarArchiveReader.h"
#include "platform/AesCbcDecryptStream.h"
#include "platform/BrotliDecodeStream.h"
#include "platform/FileStream.h"

namespace Tessel::Package::Core {

namespace fs = std::filesystem;

namespace {

// Wipes what it guards on every way out of the scope.
template <std::size_t N>
struct Secret {
    std::array<std::uint8_t, N> bytes{};
    ~Secret() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

void Sha512(const std::string& text, std::array<std::uint8_t, 64>& out) {
    SHA512(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data());
}

template <std::size_t N>
void Pbkdf2(const std::string& password, const std::array<std::uint8_t, 64>& salt,
            std::array<std::uint8_t, N>& out) {
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), PackageUtilities::Pbkdf2Iterations, EVP_sha512(),
                          static_cast<int>(N), out.data()) != 1) {
        throw Platform::CryptographicError("The package key could not be derived from its password.");
    }
}

// The steps of a full extraction. The cipher is asked for once the destination exists and the package is
// open, so that a missing package fails before any key is derived.
template <class CipherSource>
void Extract(const std::string& packagePath, const std::string& destination, CipherSource&& cipherSource,
             const std::stop_token& token, const PackageUtilities::FileWritten& fileWritten = {}) {
    const fs::path folder = fs::absolute(destination).lexically_normal();
    fs::create_directories(folder);
    Detail::NamingThePackage(packagePath, [&] {
        Platform::StreamPtr stream =
            std::make_unique<Platform::FileStream>(packagePath, PackageUtilities::PackageReadBufferSize);
        if (const std::shared_ptr<const AesCipher> cipher = cipherSource()) {
            stream = cipher->CreateDecryptor(std::move(stream));
        }
        stream = std::make_unique<Platform::BrotliDecodeStream>(std::move(stream));
        TarArchiveReader reader(std::move(stream));
        Detail::ExtractAll(reader, folder, token, fileWritten);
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
        SHA512(firstSalt.bytes.data(), firstSalt.bytes.size(), secondSalt.bytes.data());
    }
    // The key first, then the IV; the IV text enters as configured, white space included.
    Pbkdf2(password, firstSalt.bytes, key.bytes);
    Pbkdf2(ivText, secondSalt.bytes, iv.bytes);
    return AesCipher(key.bytes, iv.bytes);
}

std::future<void> PackageUtilities::DecompressPackageToFolderAsync(const std::string& packagePath,
                                                                   const std::string& destination,
                                                                   const std::string& password,
                                                                   const std::string& ivText,
                                                                   std::stop_token token) {
    return std::async(std::launch::async, [packagePath, destination, password, ivText, token] {
        Extract(
            packagePath, destination,
            [&] {
                return IsBlank(password) ? nullptr
                                         : std::make_shared<const AesCipher>(CreateAes(password, ivText));
            },
            token);
    });
}

std::future<void> PackageUtilities::DecompressPackageToFolderAsync(const std::string& packagePath,
                                                                   const std::string& destination,
                                                                   std::shared_ptr<const AesCipher> cipher,
                                                                   std::stop_token token,
                                                                   FileWritten fileWritten) {
    return std::async(std::launch::async, [packagePath, destination, cipher = std::move(cipher), token,
                                           fileWritten = std::move(fileWritten)] {
        Extract(
            packagePath, destination, [&] { return cipher; }, token, fileWritten);
    });
}

namespace Detail {

namespace {

struct RecordedFolder {
    std::string relative;
    std::int64_t seconds;
    long nanoseconds;
};

bool LiesBelow(const std::string& relative, const std::string& folder) {
    if (folder.empty()) {
        return !relative.empty();
    }
    return relative.size() > folder.size() && relative.compare(0, folder.size(), folder) == 0 &&
           relative[folder.size()] == '/';
}

std::string FolderOf(const std::string& fullPath) {
    std::string path = fullPath;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const auto slash = path.rfind('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

void ExtractAll(TarArchiveReader& reader, const fs::path& destination, const std::stop_token& token,
                const std::function<void(const std::string&)>& fileWritten) {
    DestinationTree tree(destination);
    std::vector<RecordedFolder> folders;
    auto applyFolderTime = [&] {
        const RecordedFolder& last = folders.back();
        tree.SetFolderTime(last.relative, last.seconds, last.nanoseconds);
        folders.pop_back();
    };
    // Files up to this size are read whole and handed to the tree, which writes them on other threads.
    constexpr std::int64_t SmallFileSize = 64 << 10;
    if (fileWritten) {
        tree.OnNamedLater(fileWritten);
    }
    try {
        while (reader.Next(token)) {
            const TarEntry& entry = reader.Entry();
            const bool small =
                entry.Kind == TarEntryKind::RegularFile && entry.Size > 0 && entry.Size <= SmallFileSize;
            if (!small) {
                tree.Flush();
            }
            const std::string name = SanitizeName(entry.Name, true);
            const std::string target = IsFullyQualified(name) ? name : tree.Root() + name;
            const std::string relative = tree.Contain(entry.Name, target);
            switch (entry.Kind) {
                case TarEntryKind::Directory:
                    tree.CreateFolder(relative);
                    while (!folders.empty() && !LiesBelow(relative, folders.back().relative)) {
                        applyFolderTime();
                    }
                    if (entry.HasModificationTime) {
                        folders.push_back(
                            {relative, entry.ModificationSeconds, entry.ModificationNanoseconds});
                    }
                    break;
                case TarEntryKind::DirectoryList:
                    tree.CreateFolder(relative);
                    break;
                case TarEntryKind::RegularFile:
                    if (small) {
                        // Sized by the header, never by where a block claims to lie: a gap left by a
                        // sparse entry reads as zeros, and a block beyond the size is damage.
                        std::vector<std::uint8_t> data(static_cast<std::size_t>(entry.Size));
                        TarDataBlock block;
                        while (reader.ReadBlock(block, token)) {
                            if (block.Offset < 0 || static_cast<std::uint64_t>(block.Offset) > data.size() ||
                                block.Size > data.size() - static_cast<std::size_t>(block.Offset)) {
                                throw ArchiveFormatError("Invalid tar data: entry \"" + entry.Name +
                                                         "\" holds data beyond its size");
                            }
                            std::copy_n(block.Data, block.Size, data.begin() + block.Offset);
                        }
                        tree.WriteFileLater(relative, std::move(data), entry);
                        break;
                    }
                    tree.WriteFile(
                        relative, entry.Size, entry,
                        [&](TarDataBlock& block) { return reader.ReadBlock(block, token); }, token);
                    if (fileWritten) {
                        fileWritten(relative);
                    }
                    break;
                case TarEntryKind::SymbolicLink: {
                    const std::string text = SanitizeName(entry.LinkTarget, true);
                    const std::string linkFolder = FolderOf(tree.Root() + relative);
                    const std::string designated = IsFullyQualified(text) ? text : linkFolder + "/" + text;
                    tree.Contain(entry.Name, designated);
                    tree.CreateSymbolicLink(entry.Name, relative, text);
                    break;
                }
                case TarEntryKind::HardLink: {
                    const std::string text = SanitizeName(entry.LinkTarget, false);
                    const std::string existing = tree.Contain(entry.Name, tree.Root() + text);
                    tree.CreateHardLink(entry.Name, relative, existing);
                    break;
                }
                default:
                    throw UnsupportedEntryKindError("Entry \"" + entry.Name + "\" is a " +
                                                    DescribeEntryKind(entry) + ", which cannot be extracted");
            }
        }
    } catch (...) {
        // The files given before the failure lie before it in the archive, and stay written; a failure among
        // them is the earlier one and wins.
        tree.Flush();
        throw;
    }
    tree.Flush();
    while (!folders.empty()) {
        applyFolderTime();
    }
}

}  // namespace Detail

}  // namespace Tessel::Package::Core
