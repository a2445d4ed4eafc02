#include "Extraction.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "BlockHasher.h"
#include "DestinationTree.h"
#include "EntryNames.h"
#include "packages/PackageErrors.h"

namespace Tessel::Package::Core::Detail {

namespace fs = std::filesystem;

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

HeldData ReadWholeEntry(TarArchiveReader& reader, const TarEntry& entry, const std::stop_token& token,
                        DataRing* ring) {
    // Sized by the header, never by where a block claims to lie: a gap left by a sparse entry reads as
    // zeros, and a block beyond the size is damage. Each byte is written once: data where blocks put it,
    // zeros only in the gaps.
    const auto size = static_cast<std::size_t>(entry.Size);
    HeldData data(size, ring);
    std::size_t filled = 0;
    TarDataBlock block;
    while (reader.ReadBlock(block, token)) {
        if (block.Offset < 0 || static_cast<std::uint64_t>(block.Offset) > size ||
            block.Size > size - static_cast<std::size_t>(block.Offset)) {
            throw ArchiveFormatError("Invalid tar data: entry \"" + entry.Name +
                                     "\" holds data beyond its size");
        }
        const auto offset = static_cast<std::size_t>(block.Offset);
        if (offset > filled) {
            std::memset(data.data() + filled, 0, offset - filled);
        }
        if (block.Size > 0) {
            std::memcpy(data.data() + offset, block.Data, block.Size);
        }
        filled = std::max(filled, offset + block.Size);
    }
    if (size > filled) {
        std::memset(data.data() + filled, 0, size - filled);
    }
    return data;
}

void LandingDigest::Add(const TarDataBlock& block) {
    Skip(block.Offset);
    hasher_.Update(block.Data, block.Size);
    hashed_ = block.Offset + static_cast<std::int64_t>(block.Size);
}

FileDigest LandingDigest::Finish(std::int64_t size) {
    Skip(size);
    return hasher_.Finish();
}

void LandingDigest::Skip(std::int64_t offset) {
    // The file holds zeros where the data leaves a gap.
    static constexpr std::array<std::uint8_t, 4096> Zeros{};
    while (hashed_ < offset) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(offset - hashed_, Zeros.size()));
        hasher_.Update(Zeros.data(), n);
        hashed_ += static_cast<std::int64_t>(n);
    }
}

FileDigest DigestOf(const HeldData& data) {
    Blake3Hasher hasher;
    hasher.Update(data.data(), data.size());
    return hasher.Finish();
}

void ExtractAll(TarArchiveReader& reader, const fs::path& destination, const std::stop_token& token,
                const std::function<void(const std::string&)>& fileWritten, const FileLanded& fileLanded) {
    DestinationTree tree(destination, FilesInNewFolders::CreateInPlace);
    // A folder's time is set once nothing more lands in it: after the entries below it, and after the files
    // on their way to it are written. Folders that are done wait for that in batches, so that files keep
    // flowing to the writer across folders.
    std::vector<RecordedFolder> folders;  // the folders the entries are below now, outermost first
    std::vector<RecordedFolder> done;
    constexpr std::size_t FolderTimeBatch = 256;
    auto applyDoneFolderTimes = [&] {
        tree.Flush();
        for (const RecordedFolder& folder : done) {
            tree.SetFolderTime(folder.relative, folder.seconds, folder.nanoseconds);
        }
        done.clear();
    };
    auto leaveFolder = [&] {
        done.push_back(std::move(folders.back()));
        folders.pop_back();
        if (done.size() >= FolderTimeBatch) {
            applyDoneFolderTimes();
        }
    };
    // Files up to this size are read whole and handed to the tree, which writes them on other threads.
    constexpr std::int64_t SmallFileSize = 64 << 10;
    if (fileWritten) {
        tree.OnNamedLater(fileWritten);
    }
    // Made with the first large entry: most games have some, and a package of small files needs no thread.
    std::optional<BlockHasher> blockHasher;
    try {
        while (reader.Next(token)) {
            const TarEntry& entry = reader.Entry();
            const bool small =
                entry.Kind == TarEntryKind::RegularFile && entry.Size > 0 && entry.Size <= SmallFileSize;
            // A folder entry need not wait here for the files on their way: the tree writes first one that
            // stands in its way, and waits for them all before a directory-list entry deletes what stands at
            // its name.
            const bool folder =
                entry.Kind == TarEntryKind::Directory || entry.Kind == TarEntryKind::DirectoryList;
            if (!small && !folder) {
                tree.Flush();
            }
            const std::string name = SanitizeName(entry.Name, true);
            const std::string target = IsFullyQualified(name) ? name : tree.Root() + name;
            const std::string relative = tree.Contain(entry.Name, target);
            switch (entry.Kind) {
                case TarEntryKind::Directory:
                    tree.CreateFolder(relative);
                    while (!folders.empty() && !LiesBelow(relative, folders.back().relative)) {
                        leaveFolder();
                    }
                    if (entry.HasModificationTime) {
                        folders.push_back(
                            {relative, entry.ModificationSeconds, entry.ModificationNanoseconds});
                    }
                    break;
                case TarEntryKind::DirectoryList:
                    tree.ReplaceWithFolder(relative);
                    break;
                case TarEntryKind::RegularFile: {
                    // The digest is taken from the data as it passes on its way to the file, so the caller
                    // can compare what landed without reading it back.
                    if (small) {
                        HeldData data = ReadWholeEntry(reader, entry, token);
                        if (fileLanded) {
                            fileLanded({relative, DigestOf(data), {}});
                        }
                        tree.WriteFileLater(relative, std::move(data), entry);
                        break;
                    }
                    if (fileLanded && !blockHasher) {
                        blockHasher.emplace();
                    }
                    if (blockHasher) {
                        blockHasher->Begin();
                    }
                    tree.WriteFile(
                        relative, entry.Size, entry,
                        [&](TarDataBlock& block) {
                            // The block before is hashed by now: the reader may take its memory.
                            if (blockHasher) {
                                blockHasher->Settle();
                            }
                            const bool more = reader.ReadBlock(block, token);
                            if (more && blockHasher) {
                                blockHasher->Hash(block);
                            }
                            return more;
                        },
                        token);
                    if (blockHasher) {
                        fileLanded({relative, blockHasher->Finish(entry.Size), {}});
                    }
                    if (fileWritten) {
                        fileWritten(relative);
                    }
                    break;
                }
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
                    if (fileLanded) {
                        fileLanded({relative, {}, existing});
                    }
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
    while (!folders.empty()) {
        leaveFolder();
    }
    applyDoneFolderTimes();
}

}  // namespace Tessel::Package::Core::Detail
