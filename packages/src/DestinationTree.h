// Every write of an extraction or an update goes through here. Paths are checked as text first (the resolved
// name must lie below the destination), and then every file-system call is made relative to a descriptor of
// the destination folder without following any symbolic link, whoever planted it: a link inside the tree is
// never a way out of it, even when its text looks harmless.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

#include "DataRing.h"
#include "InPlaceWriter.h"
#include "packages/TarArchiveReader.h"
#include "platform/FileDescriptors.h"

namespace Tessel::Package::Core::Detail {

using Platform::UniqueFd;

// Yields the data of one file in pieces; false at its end.
using DataSource = std::function<bool(TarDataBlock&)>;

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
    // Files given to WriteFileLater and not flushed are dropped, nameless.
    ~DestinationTree();

    // The destination as text, ending in a separator.
    const std::string& Root() const { return root_; }

    // The path of target (an absolute path as text, not yet resolved) relative to the destination, without
    // leading or trailing separators; "" is the destination itself. Throws filesystem_error naming entryName
    // and the destination when target resolves outside.
    std::string Contain(const std::string& entryName, const std::string& target) const;

    // May be called while files given to WriteFileLater are on their way: one that stands where the folder
    // is to be made is written first.
    void CreateFolder(const std::string& relative);
    // Makes the folder of a directory-list entry: a file or link that stands at its name is deleted first,
    // as for every entry that is not a folder; a folder that stands there is kept.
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
    class Pending;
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
    // The folder that holds an entry, and the entry's own name in it. The folder's descriptor is the tree's
    // and stays valid until the next call that opens a folder.
    struct Placement {
        int Folder = -1;
        std::string Leaf;
    };

    int RootFd();
    // Throws unless text, read as the target of a symbolic link standing at linkRelative, leads to a place
    // strictly below the destination, however the tree changes later. Real folders are the only part of the
    // tree that never changes kind (nothing removes them, and nothing can be renamed over them), so ".." may
    // climb only through real folders: after a name that is a link, a file or not there yet, which a later
    // entry may replace by a link to anywhere inside, only names may follow. A link to the destination itself
    // is refused however it is spelt ("." or "../"), as is any other entry that names the destination itself.
    void CheckLinkTarget(const std::string& entryName, const std::string& linkRelative,
                         const std::string& text);
    // A new descriptor of the folder at relative. Paths are opened in pieces the kernel accepts whole, from
    // the folder of the previous entry when relative lies below it, so deep trees cost time linear in the
    // path and a fixed number of descriptors.
    UniqueFd OpenFolder(const std::string& relative, bool create);
    // The tree's descriptor of the folder at relative: kept while consecutive entries share a folder.
    int Folder(const std::string& relative, bool create);
    // The same, or -1 when the folder does not exist.
    int FolderIfPresent(const std::string& relative);
    UniqueFd OpenBelow(int base, const std::string& relative, std::size_t start, bool create);
    // Opens (creating when missing) the folder that will hold relative; a folder standing at relative fails.
    Placement PlaceEntry(const std::string& relative);
    // New entries are made under a fresh temporary name and renamed into place, so whatever stands at the
    // target (a file, or a link planted earlier) is replaced whole and never written through. make creates
    // the object under the name it is given and returns false with errno set when it cannot.
    std::string MakeUnderTemporaryName(const std::string& relative, const char* what,
                                       const std::function<bool(const std::string&)>& make) const;
    // Whether the regular file at relative holds exactly data; a missing folder or file does not.
    bool HoldsAlready(const std::string& relative, const HeldData& data);
    [[noreturn]] void Throw(const char* what, const std::string& relative, int error) const;
    [[noreturn]] void ThrowReplaceFailure(const char* what, const std::string& relative, int error) const;

    // A new file without a name in folder; where the file system cannot make one, a file under a fresh
    // temporary name, which is then set in temporary.
    UniqueFd NewFile(int folder, const std::string& relative, std::string& temporary) const;
    // Gives the complete file its name; a file or link standing there is removed first.
    void Publish(int folder, const std::string& leaf, UniqueFd& file, const std::string& relative) const;
    // Names a complete file made by NewFile: published when it has no name, else renamed from its temporary
    // name, which is then cleared.
    void Name(int folder, const std::string& leaf, UniqueFd& file, std::string& temporary,
              const std::string& relative) const;
    // Writes data as a new file at leaf in folder and names it whole, replacing whatever file or link
    // stands there. Touches nothing of the tree's own, so any thread may call it.
    void ReplaceWhole(int folder, const std::string& leaf, const std::string& relative, const HeldData& data,
                      const TarEntry& timeSource) const;
    // Creates the file at leaf in a folder the tree made, under its own name; where that name is taken, the
    // file replaces it whole. Any thread may call it. A file that cannot be written whole loses its name.
    void CreateInPlace(int folder, const std::string& leaf, const std::string& relative, const HeldData& data,
                       const TarEntry& timeSource) const;
    void WriteInPlaceLater(int folder, const std::string& parent, const std::string& leaf,
                           const std::string& relative, HeldData data, const TarEntry& timeSource);
    // Waits for the files on their way to be created in place, telling the listener of them.
    void DrainInPlace();
    void ReportInPlace();
    // Names every file given to the pool, oldest first.
    void FlushLater();

    std::filesystem::path destination_;
    std::string root_;
    UniqueFd rootFd_;
    const FilesInNewFolders filesInNewFolders_;
    // The folders this tree created, relative to the destination: nothing else has had a file in them.
    std::unordered_set<std::string> madeFolders_;
    // The folder of the latest entry. Folders are never removed or renamed by an extraction, so the
    // descriptor keeps naming the folder it was opened as.
    std::string cachedRelative_;
    UniqueFd cachedFolder_;

    struct Later;
    // Names the oldest file given to WriteFileLater, waiting until it is written.
    void PublishOldest();
    std::function<void(const std::string&)> namedLater_;
    std::unique_ptr<DataRing> ring_;  // before later_, whose files may hold its memory
    std::unique_ptr<Later> later_;

    // Files created in place by a thread of their own, in the order given. Each holds a descriptor of its
    // folder, shared with the files before it in the same folder.
    std::shared_ptr<const UniqueFd> inPlaceFolder_;
    std::string inPlaceFolderRelative_;
    std::unordered_set<std::string> inPlaceNames_;  // given since the last drain
    std::unique_ptr<InPlaceWriter> inPlace_;
};

class DestinationTree::Pending {
public:
    Pending() = default;
    Pending(Pending&&) noexcept = default;
    Pending& operator=(Pending&&) noexcept = default;
    ~Pending();

private:
    friend class DestinationTree;
    UniqueFd folder_;  // the file's own folder, held while the file is open without a name
    UniqueFd file_;
    std::string leaf_;
    std::string relative_;
    std::string temporary_;  // set only where the file system cannot make a file without a name
};

}  // namespace Tessel::Package::Core::Detail
