// Brings a folder up to date from a package, rewriting only the files whose size or digest differ.
#pragma once

#include <array>
#include <cstdint>
#include <future>
#include <memory>
#include <stop_token>
#include <string>

#include "packages/AesCipher.h"
#include "packages/LandedFile.h"
#include "packages/TarArchiveReader.h"
#include "platform/Stream.h"

namespace Tessel::Package::Core::Managers {

class PackageReader {
public:
    using Digest = std::array<std::uint8_t, 32>;

    static constexpr std::size_t ReadBufferSize = 81920;
    static constexpr std::size_t HashBlockSize = 131072;

    explicit PackageReader(std::string packagePath);
    PackageReader(std::string packagePath, std::string password);
    PackageReader(std::string packagePath, std::string password, std::string iv);
    // Reads through a cipher already made (see PackageKeys); none means the package is not encrypted.
    PackageReader(std::string packagePath, std::shared_ptr<const AesCipher> cipher);

    const std::string& PackagePath() const { return packagePath_; }
    const std::string& Password() const { return password_; }
    const std::string& Iv() const { return iv_; }

    // Opens the package afresh and updates destination from it (destination is not created; missing folders
    // are made as parents of missing files). Runs on a thread of its own. fileLanded, when given, hears each
    // regular file of the package, written or found equal, with the digest of the package's data for it.
    std::future<void> UpdateFromArchiveAsync(const std::string& destination, std::stop_token token = {},
                                             FileLanded fileLanded = {}) const;

    // The per-entry update loop over reader, which must stand before its first entry. destination must be an
    // absolute path. Runs on a thread of its own and owns reader until it ends.
    static std::future<void> UpdateWorkloadAsync(std::unique_ptr<TarArchiveReader> reader,
                                                 std::string destination, std::stop_token token = {});

    // BLAKE3 (32 bytes) of a whole file.
    static std::future<Digest> CalcHashAsync(const std::string& filePath, std::stop_token token = {});
    // BLAKE3 (32 bytes) of stream from its current position to its end. The stream is neither rewound nor
    // closed; it must outlive the returned future.
    static std::future<Digest> CalcHashAsync(Platform::Stream& stream, std::stop_token token = {});

    // '/' and '\' become the platform separator and leading separators are removed.
    static std::string NormalizeEntryPath(const std::string& entryName);

private:
    std::string packagePath_;
    std::string password_;
    std::string iv_;
    std::shared_ptr<const AesCipher> cipher_;
};

}  // namespace Tessel::Package::Core::Managers
