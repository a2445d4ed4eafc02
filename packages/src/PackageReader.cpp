#include "packages/PackageReader.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "Blake3Hasher.h"
#include "DestinationTree.h"
#include "Extraction.h"
#include "packages/PackageErrors.h"
#include "packages/PackageUtilities.h"
#include "platform/BrotliDecodeStream.h"
#include "platform/Explained.h"
#include "platform/FileDescriptors.h"
#include "platform/FileStream.h"

namespace Tessel::Package::Core::Managers {

namespace fs = std::filesystem;

namespace {

PackageReader::Digest HashStream(Platform::Stream& stream, const std::stop_token& token) {
    Detail::Blake3Hasher hasher;
    std::vector<std::uint8_t> buffer(PackageReader::HashBlockSize);
    for (;;) {
        const std::size_t n = stream.Read(buffer, token);
        if (n == 0) {
            return hasher.Finish();
        }
        hasher.Update(buffer.data(), n);
    }
}

// Entries up to this size are read whole and compared with their files on other threads, which write
// those that differ; a larger one is compared as it streams past, so memory does not grow with the entry.
constexpr std::int64_t HeldEntryLimit = 4 << 20;

// A held entry at least this large takes its memory from the tree's ring: the heap would give it pages of
// its own, fresh each time. Smaller ones come from the heap's free lists, which are used again anyway.
constexpr std::int64_t RingEntryMinimum = 128 << 10;

// The update loop. Entries are compared by size first, then byte for byte with the file on disk; only an
// entry that differs is written, so an unchanged file keeps its time and its inode. Every write happens in
// archive order (the tree names files in the order they were given), and the destination folder is created
// only when a file has to be written into it.
class Updater {
public:
    Updater(TarArchiveReader& reader, const std::string& destination, const std::stop_token& token,
            FileLanded fileLanded)
        : reader_(reader), tree_(fs::path(destination)), token_(token), fileLanded_(std::move(fileLanded)) {}

    void Run() {
        try {
            while (reader_.Next(token_)) {
                Step(reader_.Entry());
            }
        } catch (...) {
            // What was given to the tree lies before the failure in the archive: it is written first, and
            // its own error, the earlier one, wins.
            tree_.Flush();
            throw;
        }
        tree_.Flush();
    }

private:
    void Step(const TarEntry& entry) {
        switch (entry.Kind) {
            case TarEntryKind::HardLink:
                TellHardLink(entry);
                return;
            case TarEntryKind::Directory:
            case TarEntryKind::SymbolicLink:
            case TarEntryKind::CharacterDevice:
            case TarEntryKind::BlockDevice:
            case TarEntryKind::Fifo:
                return;
            default:
                break;
        }
        // An empty file is still a file: the package says the file is now empty, so old bytes must not stay.
        if (entry.Size < 0 || (entry.Size == 0 && entry.Kind != TarEntryKind::RegularFile)) {
            return;
        }
        std::string name = PackageReader::NormalizeEntryPath(entry.Name);
        while (!name.empty() && (name.front() == '/' || name.front() == '\\')) {
            name.erase(0, 1);
        }
        const std::string relative = tree_.Contain(entry.Name, tree_.Root() + name);
        if (entry.Kind == TarEntryKind::DirectoryList) {
            tree_.ReplaceWithFolder(relative);
            return;
        }
        if (entry.Kind != TarEntryKind::RegularFile) {
            throw UnsupportedEntryKindError("Entry \"" + entry.Name + "\" is a " + DescribeEntryKind(entry) +
                                            ", which cannot be extracted");
        }
        if (entry.Size <= HeldEntryLimit) {
            Detail::DataRing* ring = entry.Size >= RingEntryMinimum ? tree_.Ring() : nullptr;
            Detail::HeldData data = Detail::ReadWholeEntry(reader_, entry, token_, ring);
            // Whether the file is written or found equal, its bytes are the entry's from here on.
            if (fileLanded_) {
                fileLanded_({relative, Detail::DigestOf(data), {}});
            }
            tree_.WriteFileLater(relative, std::move(data), entry,
                                 Detail::DestinationTree::ExistingFile::KeepWhenEqual);
            return;
        }
        tree_.Flush();
        std::int64_t existingSize = 0;
        Detail::UniqueFd existing;
        if (tree_.Inspect(relative, existingSize) == Detail::LeafKind::File && existingSize == entry.Size) {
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
        streamDigest_ = {};
        if (existing.Get() < 0) {
            WriteFromStream(relative, entry);
        } else {
            CompareWithStream(relative, entry, existing.Get());
        }
        if (fileLanded_) {
            fileLanded_({relative, streamDigest_.Finish(entry.Size), {}});
        }
    }

    // An update makes no links, but a hard link's name may stand from an install: it is told as sharing its
    // file's bytes, which a listener cannot know from the entry alone (the file may have been written anew
    // since the link was made). A name that lies outside the destination is told of nowhere.
    void TellHardLink(const TarEntry& entry) {
        if (!fileLanded_) {
            return;
        }
        const auto relativeOf = [this](const std::string& name) -> std::optional<std::string> {
            std::string normal = PackageReader::NormalizeEntryPath(name);
            try {
                return tree_.Contain(name, tree_.Root() + normal);
            } catch (const fs::filesystem_error&) {
                return std::nullopt;
            }
        };
        const auto relative = relativeOf(entry.Name);
        const auto existing = relativeOf(entry.LinkTarget);
        if (relative && existing && !existing->empty()) {
            fileLanded_({*relative, {}, *existing});
        }
    }

    // Missing, another size, or not a file: written as a full extraction writes it.
    void WriteFromStream(const std::string& relative, const TarEntry& entry) {
        std::int64_t written = 0;
        tree_.WriteFile(
            relative, entry.Size, entry,
            [&](TarDataBlock& block) {
                const bool more = NextBlock(entry, written, block);
                written += more ? static_cast<std::int64_t>(block.Size) : 0;
                return more;
            },
            token_);
    }

    // Compares each block with the same range of the file; at the first difference the entry goes on into a
    // new file beside its place, which takes the equal part before it from the file on disk.
    void CompareWithStream(const std::string& relative, const TarEntry& entry, int file) {
        std::optional<Detail::DestinationTree::Pending> spool;
        const auto startSpool = [&](std::int64_t equalPart) {
            spool.emplace(tree_.BeginFile(relative));
            tree_.AppendFrom(*spool, file, equalPart);
        };
        std::int64_t offset = 0;
        TarDataBlock block;
        while (NextBlock(entry, offset, block)) {
            if (!spool && !Holds(relative, file, block.Data, block.Size, offset, false)) {
                startSpool(offset);
            }
            if (spool) {
                tree_.Append(*spool, block.Data, block.Size, offset);
            }
            offset += static_cast<std::int64_t>(block.Size);
        }
        if (!spool && !Holds(relative, file, nullptr, 0, offset, true)) {
            startSpool(offset);  // the file on disk goes on after the entry's end
        }
        if (spool) {
            tree_.FinishFile(*spool, entry);
        }
    }

    bool NextBlock(const TarEntry& entry, std::int64_t offset, TarDataBlock& block) {
        const bool more = reader_.ReadBlock(block, token_);
        if (more && block.Offset != offset) {
            throw ArchiveFormatError("Invalid tar data: entry \"" + entry.Name + "\" has holes");
        }
        if (more && fileLanded_) {
            streamDigest_.Add(block);
        }
        return more;
    }

    bool Holds(const std::string& relative, int file, const std::uint8_t* data, std::size_t size,
               std::int64_t offset, bool atEnd) {
        bool same = false;
        if (const int error = Platform::CompareAt(file, data, size, offset, atEnd, same)) {
            throw Platform::ExplainedFilesystemError(
                "Cannot read the file", fs::path(tree_.Root() + relative),
                std::error_code(error, std::generic_category()), "FileCannotBeRead");
        }
        return same;
    }

    TarArchiveReader& reader_;
    Detail::DestinationTree tree_;
    std::stop_token token_;
    FileLanded fileLanded_;
    // The digest of the streamed entry under way.
    Detail::LandingDigest streamDigest_;
};

void RunUpdate(TarArchiveReader& reader, const std::string& destination, const std::stop_token& token,
               FileLanded fileLanded = {}) {
    Updater(reader, destination, token, std::move(fileLanded)).Run();
}

}  // namespace

PackageReader::PackageReader(std::string packagePath) : packagePath_(std::move(packagePath)) {}

PackageReader::PackageReader(std::string packagePath, std::string password)
    : packagePath_(std::move(packagePath)), password_(std::move(password)) {}

PackageReader::PackageReader(std::string packagePath, std::string password, std::string iv)
    : packagePath_(std::move(packagePath)), password_(std::move(password)), iv_(std::move(iv)) {}

PackageReader::PackageReader(std::string packagePath, std::shared_ptr<const AesCipher> cipher)
    : packagePath_(std::move(packagePath)), cipher_(std::move(cipher)) {}

std::future<void> PackageReader::UpdateFromArchiveAsync(const std::string& destination, std::stop_token token,
                                                        FileLanded fileLanded) const {
    return std::async(
        std::launch::async, [packagePath = packagePath_, password = password_, iv = iv_, cipher = cipher_,
                             destination, token, fileLanded = std::move(fileLanded)] {
            const std::string folder = fs::absolute(destination).lexically_normal().string();
            Detail::NamingThePackage(packagePath, [&] {
                Platform::StreamPtr stream = std::make_unique<Platform::FileStream>(
                    packagePath, ReadBufferSize, Platform::FileStream::Pipes::WaitCancellably);
                if (cipher) {
                    stream = cipher->CreateDecryptor(std::move(stream));
                } else if (!IsBlank(password)) {
                    stream = PackageUtilities::CreateAes(password, iv).CreateDecryptor(std::move(stream));
                }
                stream = std::make_unique<Platform::BrotliDecodeStream>(std::move(stream));
                TarArchiveReader reader(std::move(stream));
                RunUpdate(reader, folder, token, fileLanded);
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
