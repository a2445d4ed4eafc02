/*
 * Carries out every change an extraction or update makes under the destination, reaching each
 * folder through the descriptor walk and checking names and link texts through containment.
 * WriteFile and the Begin, Append and Finish steps publish a file whole on the calling thread.
 * Files given to WriteFileLater go one of three ways: written at once, queued to a write-behind
 * pool that names them in order, or created under their own names by an in-place writer thread in
 * folders the walk made. The queued in-place names and the pool's queue are the shared state, and
 * draining or flushing them is what keeps the order on disk the order in which files were given.
 * The walk's hook flushes the pool before it leaves a folder, because queued files use that
 * folder's descriptor.
 */
#include "DestinationTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/FileDescriptors.h"
#include "platform/Processors.h"

namespace Tessel::Package::Core::Detail {

namespace fs = std::filesystem;

// The processor count is read once here; WriteFileLater and WriteInPlaceLater use it to decide
// whether to start any writer thread at all.
DestinationTree::DestinationTree(const fs::path& destination, FilesInNewFolders filesInNewFolders)
    : place_(destination),
      walk_(place_),
      filesInNewFolders_(filesInNewFolders),
      processors_(Platform::UsableProcessorCount()) {
    // The files on their way use the descriptor of their folder.
    walk_.BeforeLeavingFolder([this] { FlushLater(); });
}

DestinationTree::~DestinationTree() = default;

// A tree with no listener drops the name.
void DestinationTree::TellNamed(const std::string& relative) const {
    if (namedLater_) {
        namedLater_(relative);
    }
}

void DestinationTree::CreateFolder(const std::string& relative) {
    // A file on its way may stand where this folder, or one above it, is to be made: as the package has the
    // file first, it is written first, and the folder then fails as it would have.
    std::string_view path = relative;
    // Checks relative and then each folder above it: for "a/b/c" it tries "a/b/c", then "a/b",
    // then "a", draining once at the first queued name it meets.
    while (!inPlaceNames_.empty() && !path.empty()) {
        if (inPlaceNames_.contains(std::string(path))) {
            DrainInPlace();
            break;
        }
        const auto slash = path.rfind('/');
        // With no slash left the view empties, which ends the loop after the top segment.
        path = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    }
    walk_.Folder(relative, true);
}

void DestinationTree::ReplaceWithFolder(const std::string& relative) {
    // A file on its way may be the one to delete: it is written first, so that it is there to be deleted.
    Flush();
    // The destination itself is never deleted; for it only the folder step runs.
    if (!relative.empty()) {
        const auto [parent, leaf] = SplitLeaf(relative);
        const int folder = walk_.Folder(parent, true);
        struct stat st {};
        // Nothing is done when the leaf is missing or is a folder, and a name that vanished
        // between the stat and the unlink counts as deleted.
        if (::fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode) &&
            ::unlinkat(folder, leaf.c_str(), 0) != 0 && errno != ENOENT) {
            place_.Throw("Cannot delete the file", "FileCannotBeDeleted", relative, errno);
        }
    }
    // Flush has cleared the in-place names, so this only makes the folder.
    CreateFolder(relative);
}

void DestinationTree::SetFolderTime(const std::string& relative, std::int64_t seconds, long nanoseconds) {
    // UTIME_OMIT leaves the first time, the access time, untouched; only the modification time is
    // set.
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
    try {
        // The destination's own time goes through the walk's root descriptor.
        if (relative.empty()) {
            ::futimens(walk_.Root(), times);
            return;
        }
        const auto [parent, leaf] = SplitLeaf(relative);
        // This descriptor is owned here and closed when the block ends; the results of futimens
        // and utimensat are not looked at.
        const UniqueFd folder = walk_.Open(parent, false);
        ::utimensat(folder.Get(), leaf.c_str(), times, AT_SYMLINK_NOFOLLOW);
    } catch (const std::exception&) {
        // A folder time that cannot be set costs nothing but the time.
    }
}

// The empty path is the destination itself and so always a folder.
DestinationTree::Placement DestinationTree::PlaceEntry(const std::string& relative) {
    if (relative.empty()) {
        place_.Throw("A folder stands where a file is needed at", "FolderWhereFileNeeded", relative, EISDIR);
    }
    auto [parent, leaf] = SplitLeaf(relative);
    Placement placement{walk_.Folder(parent, true), std::move(leaf)};
    struct stat st {};
    // A link at the leaf is not followed, so a link to a folder passes here and is later replaced,
    // not written through.
    if (::fstatat(placement.Folder, placement.Leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode)) {
        place_.Throw("A folder stands where a file is needed at", "FolderWhereFileNeeded", relative, EISDIR);
    }
    return placement;
}

void DestinationTree::WriteFile(const std::string& relative, std::int64_t size, const TarEntry& timeSource,
                                const DataSource& source, const std::stop_token& token) {
    if (relative.empty()) {
        place_.Throw("A folder stands where a file is needed at", "FolderWhereFileNeeded", relative, EISDIR);
    }
    auto [parent, leaf] = SplitLeaf(relative);
    // The file gets the walk's folder descriptor and the leaf; Fill takes size bytes from source
    // with the stop token, and Finish uses timeSource.
    WholeFile file(place_, walk_.Folder(parent, true), std::move(leaf), relative);
    file.Fill(size, source, token);
    file.Finish(timeSource);
}

void DestinationTree::WriteInPlaceLater(int folder, const std::string& parent, const std::string& leaf,
                                        const std::string& relative, HeldData data,
                                        const TarEntry& timeSource) {
    // The writer is made once, and only with more than one processor; its callback creates each
    // file through the file's shared folder descriptor, and the flag passes whether a listener was
    // set at that moment.
    if (!inPlace_ && processors_ > 1) {
        inPlace_ = std::make_unique<InPlaceWriter>(
            [this](InPlaceWriter::File& file) {
                CreateInPlace(place_, file.folder->Get(), file.leaf, file.relative, file.data, file.time);
            },
            static_cast<bool>(namedLater_));
    }
    // With one processor the file is created and named at once, which keeps the order.
    if (!inPlace_) {
        CreateInPlace(place_, folder, leaf, relative, data, timeSource);
        TellNamed(relative);
        return;
    }
    // Files in a row in the same folder share one duplicate of the walk's descriptor, which the
    // writer thread may hold after the walk moves on; a file in another folder starts a new
    // duplicate.
    if (!inPlaceFolder_ || parent != inPlaceFolderRelative_) {
        UniqueFd copy(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
        if (copy.Get() < 0) {
            place_.Throw("Cannot open the folder", "FolderCannotBeOpened", parent, errno);
        }
        inPlaceFolder_ = std::make_shared<const UniqueFd>(std::move(copy));
        inPlaceFolderRelative_ = parent;
    }
    // The names on their way are kept for CreateFolder to check; a drain now and then bounds them.
    constexpr std::size_t MaxNamesBetweenDrains = 4096;
    // For example, with 4096 names queued the next file first waits for all of them, then starts a
    // fresh set holding just its own name.
    if (inPlaceNames_.size() >= MaxNamesBetweenDrains) {
        DrainInPlace();
    }
    inPlaceNames_.insert(relative);
    inPlace_->Add({inPlaceFolder_, leaf, relative, std::move(data), TimeOnly(timeSource)});
    // Names the thread has finished are passed on now, on the calling thread, as the listener
    // requires.
    ReportInPlace();
}

void DestinationTree::ReportInPlace() {
    // Nothing is reported unless there is both a writer and a listener.
    if (!inPlace_ || !namedLater_) {
        return;
    }
    for (const auto& name : inPlace_->TakeWritten()) {
        namedLater_(name);
    }
}

void DestinationTree::DrainInPlace() {
    if (!inPlace_) {
        return;
    }
    // The names are cleared before the wait, so even a failing drain leaves CreateFolder nothing
    // to check.
    inPlaceNames_.clear();
    try {
        inPlace_->Drain();
    } catch (...) {
        ReportInPlace();
        throw;
    }
    ReportInPlace();
}

bool DestinationTree::HoldsAlready(const std::string& relative, const HeldData& data) {
    const auto [parent, leaf] = SplitLeaf(relative);
    const int folder = walk_.FolderIfPresent(parent);
    // A missing parent means there is no file, so the answer is false without reading anything.
    if (folder < 0) {
        return false;
    }
    bool same = false;
    // Any nonzero error from HoldsExactly throws; otherwise same holds the answer.
    if (const int error = HoldsExactly(folder, leaf, data, same)) {
        place_.Throw("Cannot read the file", "FileCannotBeRead", relative, error);
    }
    return same;
}

void DestinationTree::WriteFileLater(const std::string& relative, HeldData data, const TarEntry& timeSource,
                                     ExistingFile existing) {
    // Small files cost mostly system calls, which the pool spreads over other processors; the names are
    // still given one at a time, in archive order, so every rule of WriteFile holds.
    const bool keepWhenEqual = existing == ExistingFile::KeepWhenEqual;
    if (!later_) {
        // The pool is made on the first call with the processors, at most 4, less one: 8
        // processors give 3 threads, and 1 gives none and no pool.
        const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(processors_), 4) - 1;
        if (threads > 0) {
            // Names come back through TellNamed; the second callback sends a file through this
            // method again, keeping its KeepWhenEqual choice.
            later_ = std::make_unique<WriteBehind>(
                place_, threads, [this](const std::string& named) { TellNamed(named); },
                [this](const std::string& again, HeldData againData, const TarEntry& time, bool keep) {
                    WriteFileLater(again, std::move(againData), time,
                                   keep ? ExistingFile::KeepWhenEqual : ExistingFile::Replace);
                });
        }
    }
    auto [parent, leaf] = SplitLeaf(relative);
    const LaterPath path = LaterPathFor(relative, parent, keepWhenEqual);
    if (path == LaterPath::InPlace) {
        // The pool is flushed before an in-place file, so its files take their names ahead of it.
        FlushLater();
        WriteInPlaceLater(walk_.Folder(parent, true), parent, leaf, relative, std::move(data), timeSource);
        return;
    }
    // Pool and immediate files wait for the in-place ones first, for the same reason.
    DrainInPlace();
    if (path == LaterPath::Now) {
        // The destination itself is never compared; WriteFile then throws for it.
        if (keepWhenEqual && !relative.empty() && HoldsAlready(relative, data)) {
            return;
        }
        bool delivered = false;
        // The source hands over the whole buffer as one block at offset 0 on the first call and
        // reports no more data after that; the empty stop token is never stopped.
        WriteFile(relative, static_cast<std::int64_t>(data.size()), timeSource,
                  [&](TarDataBlock& piece) {
                      piece = {data.data(), data.size(), 0};
                      return !std::exchange(delivered, true);
                  },
                  {});
        TellNamed(relative);
        return;
    }
    // A file the pool cannot take alongside what it already holds forces a flush first.
    if (!later_->Fits(parent, leaf)) {
        FlushLater();
    }
    // The folder is opened only after any flush; if the walk must leave this folder later, its
    // hook flushes the pool before it goes.
    const int folder = walk_.Folder(parent, true);
    later_->Add(folder, std::move(parent), std::move(leaf), relative, std::move(data), timeSource,
                keepWhenEqual);
}

DestinationTree::LaterPath DestinationTree::LaterPathFor(const std::string& relative,
                                                         const std::string& parent, bool keepWhenEqual) {
    // For example, a file under a folder that already stood before the extraction is never created
    // in place.
    if (filesInNewFolders_ == FilesInNewFolders::CreateInPlace && !keepWhenEqual && !relative.empty()) {
        // The folder is opened first, since Made can only report on a folder the walk has created.
        walk_.Folder(parent, true);
        if (walk_.Made(parent)) {
            return LaterPath::InPlace;
        }
    }
    // No pool, a pool that takes no more, or the destination itself falls back to writing at once.
    if (!later_ || !later_->Takes() || relative.empty()) {
        return LaterPath::Now;
    }
    return LaterPath::Pool;
}

DataRing* DestinationTree::Ring() {
    // Half the window of files on their way, which is enough for the pool to keep pace with the reading;
    // a file that finds no room in it takes memory from the heap.
    constexpr std::size_t RingSize = 8 << 20;
    // The ring is made on first use and kept for the life of the tree.
    if (!ring_) {
        ring_ = std::make_unique<DataRing>(RingSize);
    }
    return ring_.get();
}

void DestinationTree::Flush() {
    // In-place files go first, then the pool.
    DrainInPlace();
    FlushLater();
}

void DestinationTree::FlushLater() {
    if (later_) {
        later_->Flush();
    }
}

DestinationTree::Pending DestinationTree::BeginFile(const std::string& relative) {
    if (relative.empty()) {
        place_.Throw("A folder stands where a file is needed at", "FolderWhereFileNeeded", relative, EISDIR);
    }
    auto [parent, leaf] = SplitLeaf(relative);
    // The Pending needs a folder descriptor of its own that stays valid after the walk opens other
    // folders, hence the duplicate.
    UniqueFd folder(::fcntl(walk_.Folder(parent, true), F_DUPFD_CLOEXEC, 0));
    if (folder.Get() < 0) {
        place_.Throw("Cannot open the folder", "FolderCannotBeOpened", parent, errno);
    }
    return {place_, std::move(folder), std::move(leaf), relative};
}

void DestinationTree::Append(Pending& file, const std::uint8_t* data, std::size_t size, std::int64_t offset) {
    file.Write(data, size, offset);
}

void DestinationTree::AppendFrom(Pending& file, int source, std::int64_t length) {
    file.CopyFrom(source, length);
}

void DestinationTree::FinishFile(Pending& file, const TarEntry& timeSource) {
    file.Finish(timeSource);
}

void DestinationTree::CheckLinkTarget(const std::string& entryName, const std::string& linkRelative,
                                      const std::string& text) {
    // Any folder that containment must look into is opened through the walk.
    place_.CheckLinkTarget(entryName, linkRelative, text,
                           [this](const std::string& relative) { return walk_.Open(relative, false); });
}

void DestinationTree::CreateSymbolicLink(const std::string& entryName, const std::string& relative,
                                         const std::string& linkText) {
    // Placement comes first, so a folder at the name fails before the text is checked.
    const Placement placement = PlaceEntry(relative);
    CheckLinkTarget(entryName, relative, linkText);
    const int folder = placement.Folder;
    // The link is made under a temporary name beside the leaf and then renamed over it, so
    // whatever stood there is replaced in one step.
    const std::string temporary = MakeUnderTemporaryName(
        place_, relative, "cannot create symbolic link", "SymbolicLinkCannotBeCreated",
        [&](const std::string& name) { return ::symlinkat(linkText.c_str(), folder, name.c_str()) == 0; });
    if (::renameat(folder, temporary.c_str(), folder, placement.Leaf.c_str()) != 0) {
        // errno is kept before the unlink of the temporary link can change it.
        const int error = errno;
        ::unlinkat(folder, temporary.c_str(), 0);
        place_.ThrowReplaceFailure("cannot create symbolic link", "SymbolicLinkCannotBeCreated", relative,
                                   error);
    }
}

void DestinationTree::CreateHardLink(const std::string& entryName, const std::string& relative,
                                     const std::string& existingRelative) {
    // An empty source is the destination folder, which cannot be hard linked.
    if (existingRelative.empty()) {
        place_.Throw("A folder stands where a file is needed at", "FolderWhereFileNeeded", relative, EISDIR);
    }
    const auto source = SplitLeaf(existingRelative);
    const std::string& sourceLeaf = source.second;
    // Opened before PlaceEntry, because the placement's folder descriptor stays valid only until
    // the walk opens another folder.
    const UniqueFd sourceFolder = walk_.Open(source.first, false);
    const Placement placement = PlaceEntry(relative);
    const int folder = placement.Folder;
    const std::string temporary = MakeUnderTemporaryName(
        place_, relative, "cannot create hard link", "HardLinkCannotBeCreated", [&](const std::string& name) {
            // Without AT_SYMLINK_FOLLOW a link at the source is linked itself, not what it points to.
            return ::linkat(sourceFolder.Get(), sourceLeaf.c_str(), folder, name.c_str(), 0) == 0;
        });
    try {
        // The text is read from the new name itself, so a link swapped in at the source meanwhile is the one
        // checked.
        struct stat st {};
        if (::fstatat(folder, temporary.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            place_.Throw("Cannot create the hard link at", "HardLinkCannotBeCreated", relative, errno);
        }
        if (S_ISLNK(st.st_mode)) {
            // One byte more than the stat size: a read that fills the whole buffer means the text
            // grew after the stat, which throws EINVAL.
            std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
            const ssize_t n = ::readlinkat(folder, temporary.c_str(), text.data(), text.size());
            if (n < 0 || static_cast<std::size_t>(n) >= text.size()) {
                place_.Throw("Cannot read the symbolic link at", "LinkCannotBeRead", relative,
                             n < 0 ? errno : EINVAL);
            }
            text.resize(static_cast<std::size_t>(n));
            CheckLinkTarget(entryName, relative, text);
        }
    } catch (...) {
        ::unlinkat(folder, temporary.c_str(), 0);
        throw;
    }
    // errno is taken at once, before the unlink below can change it.
    const int renamed = ::renameat(folder, temporary.c_str(), folder, placement.Leaf.c_str());
    const int error = errno;
    // Renaming onto another name of the same file does nothing, which leaves the temporary name behind.
    ::unlinkat(folder, temporary.c_str(), 0);
    if (renamed != 0) {
        place_.ThrowReplaceFailure("cannot create hard link", "HardLinkCannotBeCreated", relative, error);
    }
}

LeafKind DestinationTree::Inspect(const std::string& relative, std::int64_t& size) {
    size = 0;
    // The destination itself is always a folder, with size 0.
    if (relative.empty()) {
        return LeafKind::Folder;
    }
    const auto [parent, leaf] = SplitLeaf(relative);
    // A missing parent folder counts as missing, and is not created.
    const int folder = walk_.FolderIfPresent(parent);
    if (folder < 0) {
        return LeafKind::Missing;
    }
    struct stat st {};
    if (::fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return LeafKind::Missing;
        }
        // Any error other than ENOENT throws.
        place_.Throw("Cannot examine the file", "FileCannotBeExamined", relative, errno);
    }
    if (S_ISDIR(st.st_mode)) {
        return LeafKind::Folder;
    }
    if (!S_ISREG(st.st_mode)) {
        return LeafKind::Other;
    }
    size = st.st_size;
    return LeafKind::File;
}

UniqueFd DestinationTree::OpenFileForReading(const std::string& relative) {
    const auto [parent, leaf] = SplitLeaf(relative);
    const int folder = walk_.Folder(parent, false);
    // O_NOFOLLOW fails on a link at the leaf, and O_NONBLOCK keeps a FIFO there from blocking the
    // open before the regular-file check below.
    UniqueFd file(::openat(folder, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0) {
        place_.Throw("Cannot open the file", "FileCannotBeOpened", relative, errno);
    }
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        place_.Throw("Expected a regular file at", "FileExpected", relative, EINVAL);
    }
    return file;
}

}  // namespace Tessel::Package::Core::Detail
