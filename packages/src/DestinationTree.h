// Every write of an extraction or an update goes through here. Its parts: where entries may go
// (Containment), the descriptor walk that reaches their folders (FolderWalk), files published whole
// (WholeFile), and the files written behind the reading (WriteBehind, and InPlaceWriter for files created
// under their own names).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <unordered_set>

#include "Containment.h"
#include "DataRing.h"
#include "FolderWalk.h"
#include "InPlaceWriter.h"
#include "WholeFile.h"
#include "WriteBehind.h"
#include "packages/TarArchiveReader.h"
#include "platform/FileDescriptors.h"

namespace Tessel::Package::Core::Detail {

using Platform::UniqueFd;

enum class LeafKind { Missing, File, Folder, Other };

// How files given to WriteFileLater are made in folders that the tree itself created. Whole-file publishing
// (below) keeps a reader from ever seeing part of a file at its name; an extraction, which nothing vouches
// for until it has finished, may instead create such files under their own names, exclusively and following
// no link, which costs the file system less. A name that is taken already is still replaced whole.
enum class FilesInNewFolders { PublishWhole, CreateInPlace };

class DestinationTree {
public:
    // destination: an absolute path. Nothing is opened until first use, which creates a missing destination
    // with its parents.
    explicit DestinationTree(const std::filesystem::path& destination,
                             FilesInNewFolders filesInNewFolders = FilesInNewFolders::PublishWhole);
    // Files given to WriteFileLater and not flushed are dropped: those published whole leave nothing, and of
    // those created in place, the ones written, or being written, keep their names.
    ~DestinationTree();
    DestinationTree(const DestinationTree&) = delete;
    DestinationTree& operator=(const DestinationTree&) = delete;

    // The destination as text, ending in a separator.
    const std::string& Root() const { return place_.Root(); }

    // See Containment::Contain.
    std::string Contain(const std::string& entryName, const std::string& target) const {
        return place_.Contain(entryName, target);
    }

    // May be called while files given to WriteFileLater are on their way: one that stands where the folder
    // is to be made is written first.
    void CreateFolder(const std::string& relative);
    // Makes the folder of a directory-list entry: a file or link that stands at its name is deleted first,
    // as for every entry that is not a folder; a folder that stands there is kept. Waits for the files given
    // to WriteFileLater first.
    void ReplaceWithFolder(const std::string& relative);
    void SetFolderTime(const std::string& relative, std::int64_t seconds, long nanoseconds);

    // Writes a new file at relative from source (size bytes) and sets its last-write time when given. The
    // file is written without a name (or under a temporary one) beside its place and given its name only
    // when complete, so a reader, or what a crash leaves, never shows part of it at its name. Whatever file
    // or link stood there is replaced, never written through; a folder in the way fails.
    void WriteFile(const std::string& relative, std::int64_t size, const TarEntry& timeSource,
                   const DataSource& source, const std::stop_token& token);
    // The same in two steps, for a caller that decides only after the data whether the file is wanted:
    // Begin makes the unnamed file in the folder of relative (creating the folder), Finish names it.
    // Dropping the Pending without Finish leaves nothing behind.
    using Pending = WholeFile;
    Pending BeginFile(const std::string& relative);
    // Writes a file of data at relative like WriteFile, maybe on another thread. The files take their names
    // in the order they were given, at the latest in Flush, which the caller runs before any other call on
    // the tree; a failure is thrown there or by a later WriteFileLater, never for a file given after it.
    // With KeepWhenEqual, a regular file at relative that holds exactly data is left as it stands, its time
    // included; the comparison runs on the other thread as well.
    enum class ExistingFile { Replace, KeepWhenEqual };
    void WriteFileLater(const std::string& relative, HeldData data, const TarEntry& timeSource,
                        ExistingFile existing = ExistingFile::Replace);
    void Flush();
    // Memory for the data of files to be given to WriteFileLater, used again and again: for callers that
    // hold large entries, which would otherwise take fresh memory for each.
    DataRing* Ring();
    // Hears the path (relative to the destination) of each file given to WriteFileLater once it has its
    // name, on the thread that calls the tree.
    void OnNamedLater(std::function<void(const std::string&)> listener) { namedLater_ = std::move(listener); }
    void Append(Pending& file, const std::uint8_t* data, std::size_t size, std::int64_t offset);
    // Appends the first length bytes of the file of source, from offset 0, to file.
    void AppendFrom(Pending& file, int source, std::int64_t length);
    void FinishFile(Pending& file, const TarEntry& timeSource);
    // The link text must lead inside the destination now and whatever later entries make of the names it
    // passes (see CheckLinkTarget); entryName names the entry in the error.
    void CreateSymbolicLink(const std::string& entryName, const std::string& relative,
                            const std::string& linkText);
    // A hard link to a symbolic link gives the link's text a new folder to be read from, so it is checked
    // again there.
    void CreateHardLink(const std::string& entryName, const std::string& relative,
                        const std::string& existingRelative);

    // What stands at relative, never following a link; size is set for a file.
    LeafKind Inspect(const std::string& relative, std::int64_t& size);
    // Opens the regular file at relative for reading, never following a link.
    UniqueFd OpenFileForReading(const std::string& relative);

private:
    // The folder that holds an entry, and the entry's own name in it. The folder's descriptor is the walk's
    // and stays valid until the next call that opens a folder.
    struct Placement {
        int Folder = -1;
        std::string Leaf;
    };

    // Opens (creating when missing) the folder that will hold relative; a folder standing at relative fails.
    Placement PlaceEntry(const std::string& relative);

    // The three ways a file given to WriteFileLater reaches its name, chosen in LaterPathFor alone, and what
    // each leaves when the process dies on the way:
    // - InPlace: created under its own name, exclusively and following no link, on a thread of its own. Only
    //   in a folder this tree made, for an extraction (FilesInNewFolders::CreateInPlace) that does not keep
    //   equal files: a crash may leave part of a file at its name, in a folder that nothing vouched for yet.
    // - Pool: written without a name on a pool thread and named in order at the latest in Flush; a crash
    //   leaves nothing at the name but what stood there.
    // - Now: the same whole-file publishing, on the calling thread, where there is no pool (one processor),
    // it
    //   takes no more files, or the file is the destination itself.
    enum class LaterPath { InPlace, Pool, Now };
    // Opens (creating when missing) the folder of relative when an in-place write may be the way.
    LaterPath LaterPathFor(const std::string& relative, const std::string& parent, bool keepWhenEqual);
    void CheckLinkTarget(const std::string& entryName, const std::string& linkRelative,
                         const std::string& text);
    // Whether the regular file at relative holds exactly data; a missing folder or file does not.
    bool HoldsAlready(const std::string& relative, const HeldData& data);
    void TellNamed(const std::string& relative) const;

    void WriteInPlaceLater(int folder, const std::string& parent, const std::string& leaf,
                           const std::string& relative, HeldData data, const TarEntry& timeSource);
    // Waits for the files on their way to be created in place, telling the listener of them.
    void DrainInPlace();
    void ReportInPlace();
    // Names every file given to the pool, oldest first.
    void FlushLater();

    const Containment place_;
    FolderWalk walk_;
    const FilesInNewFolders filesInNewFolders_;
    // The processors the writer threads may spread over, asked once: each small file would ask again.
    const int processors_;

    std::function<void(const std::string&)> namedLater_;
    std::unique_ptr<DataRing> ring_;  // before later_, whose files may hold its memory
    std::unique_ptr<WriteBehind> later_;

    // Files created in place by a thread of their own, in the order given. Each holds a descriptor of its
    // folder, shared with the files before it in the same folder.
    std::shared_ptr<const UniqueFd> inPlaceFolder_;
    std::string inPlaceFolderRelative_;
    std::unordered_set<std::string> inPlaceNames_;  // given since the last drain
    std::unique_ptr<InPlaceWriter> inPlace_;
};

}  // namespace Tessel::Package::Core::Detail
