#include "packages/PackageReader.h"

#include <blake3.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

#include "DestinationTree.h"
#include "Extraction.h"
#include "WorkerPool.h"
#include "packages/PackageErrors.h"
#include "packages/PackageUtilities.h"
#include "platform/BrotliDecodeStream.h"
#include "platform/FileStream.h"
#include "platform/Processors.h"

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

// Entries up to this size are held in memory while their digest is compared; a larger one is spooled to a
// file without a name beside its place, so memory does not grow with the entry.
constexpr std::size_t HeldEntryLimit = 4 << 20;
// Same-size entries whose files are hashed ahead, and the memory their data may take meanwhile.
constexpr std::size_t PendingEntryLimit = 64;
constexpr std::size_t PendingByteLimit = 16 << 20;

// A same-size entry whose digest waits for the digest of the file it may replace.
struct PendingEntry {
    std::string relative;
    TarEntry entry;
    PackageReader::Digest digest{};
    std::future<PackageReader::Digest> fileDigest;
    std::vector<std::uint8_t> data;                         // the entry, unless spooled
    std::optional<Detail::DestinationTree::Pending> spool;  // the entry, when larger than HeldEntryLimit
};

// The update loop. Entries are compared by size first; where sizes agree, the file on disk is hashed on the
// pool while the update reads on, and a changed entry is written once the digests are known. Every write
// still happens in archive order: an entry that must be written, or that touches a name still pending,
// waits until the entries before it are settled. The destination folder is created only when a file has to
// be written into it.
class Updater {
public:
    Updater(TarArchiveReader& reader, const std::string& destination, const std::stop_token& token)
        : reader_(reader),
          tree_(fs::path(destination)),
          token_(token),
          pool_(std::clamp<std::size_t>(static_cast<std::size_t>(Platform::UsableProcessorCount()), 1, 4)) {}

    void Run() {
        try {
            while (reader_.Next(token_)) {
                Step(reader_.Entry());
            }
            Settle();
        } catch (...) {
            // What was pending lies before the failure in the archive: settle it first, and let its own
            // error, the earlier one, win.
            Settle();
            throw;
        }
    }

private:
    void Step(const TarEntry& entry) {
        switch (entry.Kind) {
            case TarEntryKind::Directory:
            case TarEntryKind::SymbolicLink:
            case TarEntryKind::HardLink:
            case TarEntryKind::CharacterDevice:
            case TarEntryKind::BlockDevice:
            case TarEntryKind::Fifo:
                return;
            default:
                break;
        }
        if (entry.Size <= 0) {
            return;
        }
        std::string name = PackageReader::NormalizeEntryPath(entry.Name);
        while (!name.empty() && (name.front() == '/' || name.front() == '\\')) {
            name.erase(0, 1);
        }
        const std::string relative = tree_.Contain(entry.Name, tree_.Root() + name);
        if (entry.Kind == TarEntryKind::DirectoryList) {
            Settle();
            tree_.CreateFolder(relative);
            return;
        }
        if (entry.Kind != TarEntryKind::RegularFile) {
            throw UnsupportedEntryKindError("Entry \"" + entry.Name + "\" is a " + DescribeEntryKind(entry) +
                                            ", which cannot be extracted");
        }
        if (pendingNames_.contains(relative)) {
            Settle();
        }
        std::int64_t existingSize = 0;
        const Detail::LeafKind kind = tree_.Inspect(relative, existingSize);
        // The file is opened here, beneath the destination and without following a link; the pool only
        // reads the descriptor.
        Detail::UniqueFd existing;
        if (kind == Detail::LeafKind::File && existingSize == entry.Size) {
            try {
                existing = tree_.OpenFileForReading(relative);
            } catch (const fs::filesystem_error& error) {
                // Another extraction into the same folder may take the name away between the look and the
                // open, while it puts its own file there: then this entry is written as for a missing file.
                if (error.code() != std::errc::no_such_file_or_directory) {
                    throw;
                }
            }
        }
        if (existing.Get() < 0) {
            // Missing, another size, or not a file: written as a full extraction writes it, straight from
            // the stream.
            Settle();
            written_ = 0;
            tree_.WriteFile(
                relative, entry.Size, entry,
                [&](TarDataBlock& block) {
                    const bool more = reader_.ReadBlock(block, token_);
                    if (more && block.Offset != written_) {
                        throw ArchiveFormatError("Invalid tar data: entry \"" + entry.Name + "\" has holes");
                    }
                    written_ += more ? static_cast<std::int64_t>(block.Size) : 0;
                    return more;
                },
                token_);
            return;
        }
        const bool large = static_cast<std::uint64_t>(entry.Size) > HeldEntryLimit;
        if (large || pending_.size() >= PendingEntryLimit ||
            pendingBytes_ + static_cast<std::uint64_t>(entry.Size) > PendingByteLimit) {
            Settle();
        }
        PendingEntry pending{relative, entry, {}, {}, {}, {}};
        auto file = std::make_shared<Detail::UniqueFd>(std::move(existing));
        auto task = std::make_shared<std::packaged_task<PackageReader::Digest()>>(
            [file, relative, token = token_] { return HashDescriptor(file->Get(), relative, token); });
        pending.fileDigest = task->get_future();
        pool_.Submit([task] { (*task)(); });
        Hasher hasher;
        TarDataBlock block;
        std::int64_t offset = 0;
        while (reader_.ReadBlock(block, token_)) {
            if (block.Offset != offset) {
                throw ArchiveFormatError("Invalid tar data: entry \"" + entry.Name + "\" has holes");
            }
            hasher.Update(block.Data, block.Size);
            if (!large) {
                pending.data.insert(pending.data.end(), block.Data, block.Data + block.Size);
            } else {
                if (!pending.spool) {
                    pending.spool.emplace(tree_.BeginFile(relative));
                }
                tree_.Append(*pending.spool, block.Data, block.Size, block.Offset);
            }
            offset += static_cast<std::int64_t>(block.Size);
        }
        pending.digest = hasher.Finish();
        pendingBytes_ += pending.data.size();
        pendingNames_.insert(relative);
        pending_.push_back(std::move(pending));
        if (large) {
            Settle();
        }
    }

    // Compares every pending entry with its file, in archive order, and writes those that differ.
    void Settle() {
        while (!pending_.empty()) {
            PendingEntry pending = std::move(pending_.front());
            pending_.pop_front();
            pendingBytes_ -= pending.data.size();
            pendingNames_.erase(pending.relative);
            if (pending.fileDigest.get() == pending.digest) {
                continue;
            }
            if (pending.spool) {
                tree_.FinishFile(*pending.spool, pending.entry);
                continue;
            }
            bool delivered = false;
            tree_.WriteFile(
                pending.relative, static_cast<std::int64_t>(pending.data.size()), pending.entry,
                [&](TarDataBlock& piece) {
                    if (delivered) {
                        return false;
                    }
                    delivered = true;
                    piece = {pending.data.data(), pending.data.size(), 0};
                    return true;
                },
                token_);
        }
    }

    TarArchiveReader& reader_;
    Detail::DestinationTree tree_;
    std::stop_token token_;
    std::int64_t written_ = 0;
    std::deque<PendingEntry> pending_;
    std::unordered_set<std::string> pendingNames_;
    std::uint64_t pendingBytes_ = 0;
    Detail::WorkerPool pool_;  // last, so its threads stop before the entries they hash go
};

void RunUpdate(TarArchiveReader& reader, const std::string& destination, const std::stop_token& token) {
    Updater(reader, destination, token).Run();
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
