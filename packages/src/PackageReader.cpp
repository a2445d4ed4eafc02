#include "packages/PackageReader.h"

#include <blake3.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "DestinationTree.h"
#include "packages/PackageErrors.h"
#include "packages/PackageUtilities.h"
#include "platform/BrotliDecodeStream.h"
#include "platform/FileStream.h"
#include "platform/MemoryStream.h"

namespace Tessel::Package::Core::Managers {

namespace fs = std::filesystem;

namespace {

class Hasher {
public:
    Hasher() { blake3_hasher_init(&hasher_); }
    void Update(const std::uint8_t* data, std::size_t size) { blake3_hasher_update(&hasher_, data, size); }
    PackageReader::Digest Finish() {
        PackageReader::Digest digest{};
        blake3_hasher_finalize(&hasher_, digest.data(), digest.size());
        return digest;
    }

private:
    blake3_hasher hasher_;
};

PackageReader::Digest HashStream(Platform::Stream& stream, const std::stop_token& token) {
    Hasher hasher;
    std::vector<std::uint8_t> buffer(PackageReader::HashBlockSize);
    for (;;) {
        const std::size_t n = stream.Read(buffer, token);
        if (n == 0) {
            return hasher.Finish();
        }
        hasher.Update(buffer.data(), n);
    }
}

PackageReader::Digest HashDescriptor(int fd, const std::string& path, const std::stop_token& token) {
    Hasher hasher;
    std::vector<std::uint8_t> buffer(PackageReader::HashBlockSize);
    for (;;) {
        Platform::ThrowIfCancellationRequested(token);
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw fs::filesystem_error("Cannot read the package", fs::path(path),
                                       std::error_code(errno, std::generic_category()));
        }
        if (n == 0) {
            return hasher.Finish();
        }
        hasher.Update(buffer.data(), static_cast<std::size_t>(n));
    }
}

constexpr std::size_t ParallelHashThreshold = 4 << 20;

// The update loop; the destination folder is created only when a file has to be written into it.
void RunUpdate(TarArchiveReader& reader, const std::string& destination, const std::stop_token& token) {
    Detail::DestinationTree tree{fs::path(destination)};
    while (reader.Next(token)) {
        const TarEntry& entry = reader.Entry();
        switch (entry.Kind) {
            case TarEntryKind::Directory:
            case TarEntryKind::SymbolicLink:
            case TarEntryKind::HardLink:
            case TarEntryKind::CharacterDevice:
            case TarEntryKind::BlockDevice:
            case TarEntryKind::Fifo:
                continue;
            default:
                break;
        }
        if (entry.Size <= 0) {
            continue;
        }
        std::string name = PackageReader::NormalizeEntryPath(entry.Name);
        while (!name.empty() && (name.front() == '/' || name.front() == '\\')) {
            name.erase(0, 1);
        }
        const std::string relative = tree.Contain(entry.Name, tree.Root() + name);
        if (entry.Kind == TarEntryKind::DirectoryList) {
            tree.CreateFolder(relative);
            continue;
        }
        if (entry.Kind != TarEntryKind::RegularFile) {
            throw UnsupportedEntryKindError("Entry \"" + entry.Name + "\" is a " +
                                            Detail::DescribeEntryKind(entry) + ", which cannot be extracted");
        }
        // The entry is held whole while it is compared and written. It grows with the data actually read, not
        // with the size the header claims.
        Platform::MemoryStream data;
        TarDataBlock block;
        while (reader.ReadBlock(block, token)) {
            if (block.Offset != static_cast<std::int64_t>(data.Data().size())) {
                throw ArchiveFormatError("Invalid tar data: entry \"" + entry.Name + "\" has holes");
            }
            data.Data().insert(data.Data().end(), block.Data, block.Data + block.Size);
        }
        std::int64_t existingSize = 0;
        const Detail::LeafKind kind = tree.Inspect(relative, existingSize);
        if (kind == Detail::LeafKind::File && existingSize == static_cast<std::int64_t>(data.Size())) {
            // Both digests are needed before comparing. For a large file they run side by side, the file's on
            // a thread of its own; for a small one a thread hand-off costs more than it saves on a busy
            // machine. The file is opened without following a link, like every other access to the tree.
            Detail::UniqueFd file = tree.OpenFileForReading(relative);
            PackageReader::Digest first{};
            PackageReader::Digest second{};
            if (data.Size() >= ParallelHashThreshold) {
                auto fileDigest = std::async(std::launch::async, [&file, &relative, &token] {
                    return HashDescriptor(file.Get(), relative, token);
                });
                first = HashStream(data, token);
                second = fileDigest.get();
            } else {
                first = HashStream(data, token);
                second = HashDescriptor(file.Get(), relative, token);
            }
            data.Rewind();
            if (first == second) {
                continue;
            }
        }
        const std::vector<std::uint8_t>& bytes = data.Data();
        bool delivered = false;
        tree.WriteFile(
            relative, static_cast<std::int64_t>(bytes.size()), entry,
            [&](TarDataBlock& piece) {
                if (delivered) {
                    return false;
                }
                delivered = true;
                piece = {bytes.data(), bytes.size(), 0};
                return true;
            },
            token);
    }
}

}  // namespace

PackageReader::PackageReader(std::string packagePath) : packagePath_(std::move(packagePath)) {}

PackageReader::PackageReader(std::string packagePath, std::string password)
    : packagePath_(std::move(packagePath)), password_(std::move(password)) {}

PackageReader::PackageReader(std::string packagePath, std::string password, std::string iv)
    : packagePath_(std::move(packagePath)), password_(std::move(password)), iv_(std::move(iv)) {}

PackageReader::PackageReader(std::string packagePath, std::shared_ptr<const AesCipher> cipher)
    : packagePath_(std::move(packagePath)), cipher_(std::move(cipher)) {}

std::future<void> PackageReader::UpdateFromArchiveAsync(const std::string& destination,
                                                        std::stop_token token) const {
    return std::async(std::launch::async, [packagePath = packagePath_, password = password_, iv = iv_,
                                           cipher = cipher_, destination, token] {
        const std::string folder = fs::absolute(destination).lexically_normal().string();
        Detail::NamingThePackage(packagePath, [&] {
            Platform::StreamPtr stream = std::make_unique<Platform::FileStream>(packagePath, ReadBufferSize);
            if (cipher) {
                stream = cipher->CreateDecryptor(std::move(stream));
            } else if (!IsBlank(password)) {
                stream = PackageUtilities::CreateAes(password, iv).CreateDecryptor(std::move(stream));
            }
            stream = std::make_unique<Platform::BrotliDecodeStream>(std::move(stream));
            TarArchiveReader reader(std::move(stream));
            RunUpdate(reader, folder, token);
        });
    });
}

std::future<void> PackageReader::UpdateWorkloadAsync(std::unique_ptr<TarArchiveReader> reader,
                                                     std::string destination, std::stop_token token) {
    return std::async(std::launch::async, [reader = std::move(reader), destination = std::move(destination),
                                           token] { RunUpdate(*reader, destination, token); });
}

std::future<PackageReader::Digest> PackageReader::CalcHashAsync(const std::string& filePath,
                                                                std::stop_token token) {
    return std::async(std::launch::async, [filePath, token] {
        Platform::FileStream file(filePath, ReadBufferSize);
        return HashStream(file, token);
    });
}

std::future<PackageReader::Digest> PackageReader::CalcHashAsync(Platform::Stream& stream,
                                                                std::stop_token token) {
    return std::async(std::launch::async, [&stream, token] { return HashStream(stream, token); });
}

std::string PackageReader::NormalizeEntryPath(const std::string& entryName) {
    std::string result = entryName;
    for (char& c : result) {
        if (c == '/' || c == '\\') {
            c = static_cast<char>(fs::path::preferred_separator);
        }
    }
    const auto first = result.find_first_not_of(static_cast<char>(fs::path::preferred_separator));
    return first == std::string::npos ? std::string() : result.substr(first);
}

}  // namespace Tessel::Package::Core::Managers
