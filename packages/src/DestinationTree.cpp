#include "DestinationTree.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "EntryNames.h"
#include "WorkerPool.h"
#include "packages/TemporaryFiles.h"
#include "platform/FileDescriptors.h"
#include "platform/Processors.h"

namespace Tessel::Package::Core::Detail {

namespace fs = std::filesystem;

namespace {

std::pair<std::string, std::string> SplitLeaf(const std::string& relative) {
    const auto slash = relative.rfind('/');
    if (slash == std::string::npos) {
        return {"", relative};
    }
    return {relative.substr(0, slash), relative.substr(slash + 1)};
}

std::string TemporaryName() {
    return NewTemporaryFileName();
}

// How far space is reserved ahead of the data written: enough to keep a large file in few extents.
constexpr std::int64_t ReserveAhead = 32 << 20;

// Below this size a reservation buys nothing: the file takes a block or a few either way.
constexpr std::int64_t PreallocationThreshold = 1 << 20;

void SetFileTime(int fd, const TarEntry& timeSource) {
    if (timeSource.HasModificationTime) {
        const timespec times[2] = {
            {0, UTIME_OMIT},
            {static_cast<time_t>(timeSource.ModificationSeconds), timeSource.ModificationNanoseconds}};
        ::futimens(fd, times);  // a time that cannot be set is no reason to fail
    }
}

// Whether the regular file leaf in folder holds exactly data. Whatever else stands there (nothing, a link,
// a folder, a file of another size) does not, and a link is never followed. 0 with same set, or the error of
// the call that failed.
int HoldsExactly(int folder, const std::string& leaf, const HeldData& data, bool& same) {
    same = false;
    struct stat st {};
    if (::fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != data.size()) {
        return 0;
    }
    // Something else may take the name meanwhile: the open neither follows a link nor waits on a pipe, and
    // only a regular file is read.
    const UniqueFd file(
        ::openat(folder, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.Get() < 0) {
        return errno == ENOENT || errno == ELOOP ? 0 : errno;
    }
    if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return 0;
    }
    return Platform::CompareAt(file.Get(), data.data(), data.size(), 0, true, same);
}

}  // namespace

DestinationTree::DestinationTree(const fs::path& destination, FilesInNewFolders filesInNewFolders)
    : destination_(destination), filesInNewFolders_(filesInNewFolders) {
    root_ = FullPath(destination.string());
    if (root_.back() != '/') {
        root_ += '/';
    }
}

// Files given to WriteFileLater: compared with what stands at their place when asked, written nameless by
// the pool, named in order by the tree's own thread.
struct DestinationTree::Later {
    struct Job {
        std::string relative;
        std::string leaf;
        int folder = -1;
        HeldData data;
        TarEntry time;
        bool keepWhenEqual = false;
        UniqueFd file;
        int error = 0;
        bool readFailed = false;  // the error came from reading the file that stands there
        bool unchanged = false;   // that file holds the data already, and stays
        bool done = false;
    };

    explicit Later(std::size_t threads) : pool(threads) {}

    std::mutex mutex;
    std::condition_variable finished;
    std::deque<std::shared_ptr<Job>> jobs;
    std::string parent;                      // the folder all jobs write into
    std::unordered_set<std::string> leaves;  // their names in it
    std::size_t bytes = 0;                   // the data they hold
    bool unnamedFiles = Platform::CanLinkUnnamedFiles();
    WorkerPool pool;  // last, so its threads stop before what they use goes
};

DestinationTree::~DestinationTree() = default;

[[noreturn]] void DestinationTree::Throw(const char* what, const std::string& relative, int error) const {
    throw fs::filesystem_error(what, fs::path(root_ + relative),
                               std::error_code(error, std::generic_category()));
}

std::string DestinationTree::Contain(const std::string& entryName, const std::string& target) const {
    const std::string full = FullPath(target);
    // Compared byte for byte: on a case-sensitive file system "gamedata/" is a sibling of "GameData/".
    if (full.size() < root_.size() || full.compare(0, root_.size(), root_) != 0) {
        throw fs::filesystem_error("Refusing to write the package entry \"" + entryName + "\" to " + target +
                                       ", outside the folder " + destination_.string(),
                                   fs::path(target), destination_,
                                   std::make_error_code(std::errc::permission_denied));
    }
    std::string relative = full.substr(root_.size());
    while (!relative.empty() && relative.back() == '/') {
        relative.pop_back();
    }
    return relative;
}

int DestinationTree::RootFd() {
    if (rootFd_.Get() < 0) {
        // The destination itself comes from the configuration, not from the package, so it is opened as
        // named.
        UniqueFd fd(::open(destination_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.Get() < 0 && errno == ENOENT) {
            fs::create_directories(destination_);
            fd = UniqueFd(::open(destination_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        if (fd.Get() < 0) {
            throw fs::filesystem_error("Cannot open the folder", destination_,
                                       std::error_code(errno, std::generic_category()));
        }
        rootFd_ = std::move(fd);
    }
    return rootFd_.Get();
}

UniqueFd DestinationTree::OpenFolder(const std::string& relative, bool create) {
    const int root = RootFd();
    if (relative.empty()) {
        return UniqueFd(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    }
    if (cachedFolder_.Get() >= 0 && !cachedRelative_.empty() && relative.size() > cachedRelative_.size() &&
        relative[cachedRelative_.size()] == '/' &&
        relative.compare(0, cachedRelative_.size(), cachedRelative_) == 0) {
        return OpenBelow(cachedFolder_.Get(), relative, cachedRelative_.size() + 1, create);
    }
    return OpenBelow(root, relative, 0, create);
}

int DestinationTree::Folder(const std::string& relative, bool create) {
    if (relative.empty()) {
        return RootFd();
    }
    if (cachedFolder_.Get() < 0 || relative != cachedRelative_) {
        if (later_ && !later_->jobs.empty()) {
            FlushLater();  // their folder's descriptor must outlive them
        }
        UniqueFd fd = OpenFolder(relative, create);
        cachedRelative_ = relative;
        cachedFolder_ = std::move(fd);
    }
    return cachedFolder_.Get();
}

int DestinationTree::FolderIfPresent(const std::string& relative) {
    try {
        return Folder(relative, false);
    } catch (const fs::filesystem_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory) {
            return -1;
        }
        throw;
    }
}

UniqueFd DestinationTree::OpenBelow(int base, const std::string& relative, std::size_t start, bool create) {
    // The kernel takes at most PATH_MAX bytes in one call; longer paths are opened piece by piece, each piece
    // below the folder the one before it opened, so a deep path holds two descriptors at most.
    constexpr std::size_t Piece = PATH_MAX - 1;
    UniqueFd current;
    auto at = [&] { return current.Get() >= 0 ? current.Get() : base; };
    while (start < relative.size()) {
        std::size_t end = relative.size();
        if (end - start > Piece) {
            end = relative.rfind('/', start + Piece);
            if (end == std::string::npos || end <= start) {
                Throw("Cannot open the folder", relative.substr(0, start + Piece), ENAMETOOLONG);
            }
        }
        const std::string piece = relative.substr(start, end - start);
        // The common case, every folder already there, takes one call.
        const int fast = Platform::OpenBeneathWithoutLinks(at(), piece.c_str(), O_PATH | O_DIRECTORY);
        if (fast >= 0) {
            current = UniqueFd(fast);
            start = end + 1;
            continue;
        }
        const int fastError = errno;
        if (fastError == ELOOP || fastError == EXDEV) {
            Throw("Refusing to write through a symbolic link at", relative.substr(0, end), ELOOP);
        }
        if (fastError == ENOTDIR) {
            Throw("A file stands where a folder is needed at", relative.substr(0, end), ENOTDIR);
        }
        if (fastError == ENOENT && !create) {
            Throw("Cannot find the folder", relative.substr(0, end), ENOENT);
        }
        // One name at a time, never following a link, creating what is missing. Also the fallback where
        // openat2 is not available.
        while (start < end) {
            std::size_t slash = relative.find('/', start);
            if (slash == std::string::npos || slash > end) {
                slash = end;
            }
            const std::string name = relative.substr(start, slash - start);
            const auto done = [&] { return relative.substr(0, slash); };
            for (int attempt = 0;; ++attempt) {
                const int fd = ::openat(at(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (fd >= 0) {
                    current = UniqueFd(fd);
                    break;
                }
                const int error = errno;
                if (error == ENOENT && create && attempt < 3) {
                    if (::mkdirat(at(), name.c_str(), 0777) == 0) {
                        madeFolders_.insert(done());
                    } else if (errno != EEXIST) {
                        Throw("Cannot create the folder", done(), errno);
                    }
                    continue;
                }
                struct stat st {};
                if (::fstatat(at(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
                    Throw("Refusing to write through a symbolic link at", done(), ELOOP);
                }
                Throw(
                    error == ENOTDIR ? "A file stands where a folder is needed at" : "Cannot open the folder",
                    done(), error);
            }
            start = slash + 1;
        }
    }
    if (current.Get() < 0) {
        return UniqueFd(::fcntl(base, F_DUPFD_CLOEXEC, 0));
    }
    return current;
}

void DestinationTree::CreateFolder(const std::string& relative) {
    // A file on its way may stand where this folder, or one above it, is to be made: as the package has the
    // file first, it is written first, and the folder then fails as it would have.
    std::string_view path = relative;
    while (!inPlaceNames_.empty() && !path.empty()) {
        if (inPlaceNames_.contains(std::string(path))) {
            DrainInPlace();
            break;
        }
        const auto slash = path.rfind('/');
        path = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    }
    Folder(relative, true);
}

void DestinationTree::ReplaceWithFolder(const std::string& relative) {
    if (!relative.empty()) {
        const auto [parent, leaf] = SplitLeaf(relative);
        const int folder = Folder(parent, true);
        struct stat st {};
        if (::fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode) &&
            ::unlinkat(folder, leaf.c_str(), 0) != 0 && errno != ENOENT) {
            Throw("Cannot delete the file", relative, errno);
        }
    }
    CreateFolder(relative);
}

void DestinationTree::SetFolderTime(const std::string& relative, std::int64_t seconds, long nanoseconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
    try {
        if (relative.empty()) {
            ::futimens(RootFd(), times);
            return;
        }
        const auto [parent, leaf] = SplitLeaf(relative);
        const UniqueFd folder = OpenFolder(parent, false);
        ::utimensat(folder.Get(), leaf.c_str(), times, AT_SYMLINK_NOFOLLOW);
    } catch (const std::exception&) {
        // A folder time that cannot be set costs nothing but the time.
    }
}

DestinationTree::Placement DestinationTree::PlaceEntry(const std::string& relative) {
    if (relative.empty()) {
        Throw("A folder stands where a file is needed at", relative, EISDIR);
    }
    auto [parent, leaf] = SplitLeaf(relative);
    Placement placement{Folder(parent, true), std::move(leaf)};
    struct stat st {};
    if (::fstatat(placement.Folder, placement.Leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode)) {
        Throw("A folder stands where a file is needed at", relative, EISDIR);
    }
    return placement;
}

std::string DestinationTree::MakeUnderTemporaryName(
    const std::string& relative, const char* what,
    const std::function<bool(const std::string&)>& make) const {
    for (int attempt = 0;; ++attempt) {
        std::string temporary = TemporaryName();
        if (make(temporary)) {
            return temporary;
        }
        if (errno != EEXIST || attempt > 8) {
            Throw(what, relative, errno);
        }
    }
}

void DestinationTree::ThrowReplaceFailure(const char* what, const std::string& relative, int error) const {
    Throw(error == EISDIR ? "A folder stands where a file is needed at" : what, relative, error);
}

void DestinationTree::WriteFile(const std::string& relative, std::int64_t size, const TarEntry& timeSource,
                                const DataSource& source, const std::stop_token& token) {
    if (relative.empty()) {
        Throw("A folder stands where a file is needed at", relative, EISDIR);
    }
    auto [parent, leaf] = SplitLeaf(relative);
    const int folder = Folder(parent, true);
    std::string temporary;
    UniqueFd file = NewFile(folder, relative, temporary);
    try {
        // Space is reserved a bounded stretch ahead of the data that has arrived, never all the header
        // claims at once: a package of a few bytes may declare an entry of any size, and what it reserved
        // would be taken from every other extraction into the same disk until it failed. A small file takes
        // a block or a few either way, so it is not reserved at all.
        std::int64_t reserved = size >= PreallocationThreshold ? 0 : size;
        TarDataBlock block;
        while (source(block)) {
            Platform::ThrowIfCancellationRequested(token);
            const std::int64_t end = block.Offset + static_cast<std::int64_t>(block.Size);
            if (end > reserved && reserved < size) {
                const std::int64_t target = std::min(size, end + ReserveAhead);
                if (::fallocate(file.Get(), 0, reserved, target - reserved) != 0) {
                    if (errno != EOPNOTSUPP && errno != ENOSYS) {
                        Throw("Cannot reserve space for the file", relative, errno);
                    }
                    reserved = size;  // the file system cannot reserve; plain writes will do
                } else {
                    reserved = target;
                }
            }
            if (const int error = Platform::WriteFullyAt(file.Get(), block.Data, block.Size, block.Offset)) {
                Throw("Cannot write the file", relative, error);
            }
        }
        SetFileTime(file.Get(), timeSource);
        Name(folder, leaf, file, temporary, relative);
    } catch (...) {
        if (!temporary.empty()) {
            ::unlinkat(folder, temporary.c_str(), 0);
        }
        throw;
    }
}

UniqueFd DestinationTree::NewFile(int folder, const std::string& relative, std::string& temporary) const {
    // A file made without a name cannot be seen at its place, nor left there half-written by a crash; the
    // kernel drops it when its descriptor closes.
    if (Platform::CanLinkUnnamedFiles()) {
        const int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return UniqueFd(fd);
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            Throw("Cannot create the file", relative, errno);
        }
    }
    UniqueFd file;
    temporary = MakeUnderTemporaryName(relative, "Cannot create the file", [&](const std::string& name) {
        file = UniqueFd(
            ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        return file.Get() >= 0;
    });
    return file;
}

void DestinationTree::Publish(int folder, const std::string& leaf, UniqueFd& file,
                              const std::string& relative) const {
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (Platform::LinkUnnamedFile(file.Get(), folder, leaf.c_str()) == 0) {
            file = UniqueFd();
            return;
        }
        if (errno != EEXIST) {
            Throw("Cannot create the file", relative, errno);
        }
        // A file or link stands there: it is removed, never followed, and the new file takes the name whole.
        // Removing first spares the cost of renaming over a file (ext4 flushes the new data then), and a
        // reader sees the old file, none, or the new one complete. A folder refuses removal and stays.
        if (::unlinkat(folder, leaf.c_str(), 0) != 0 && errno != ENOENT) {
            ThrowReplaceFailure("Cannot create the file", relative, errno);
        }
    }
    // Another writer keeps taking the name: replace whatever it wrote in one step instead.
    const std::string temporary =
        MakeUnderTemporaryName(relative, "Cannot create the file", [&](const std::string& name) {
            return Platform::LinkUnnamedFile(file.Get(), folder, name.c_str()) == 0;
        });
    if (::renameat(folder, temporary.c_str(), folder, leaf.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(folder, temporary.c_str(), 0);
        ThrowReplaceFailure("Cannot create the file", relative, error);
    }
    file = UniqueFd();
}

void DestinationTree::Name(int folder, const std::string& leaf, UniqueFd& file, std::string& temporary,
                           const std::string& relative) const {
    if (temporary.empty()) {
        Publish(folder, leaf, file, relative);
        return;
    }
    if (::close(file.Release()) != 0) {
        Throw("Cannot write the file", relative, errno);
    }
    // Replaces a file or a link that stands there, never what a link points to.
    if (::renameat(folder, temporary.c_str(), folder, leaf.c_str()) != 0) {
        ThrowReplaceFailure("Cannot create the file", relative, errno);
    }
    temporary.clear();
}

void DestinationTree::ReplaceWhole(int folder, const std::string& leaf, const std::string& relative,
                                   const HeldData& data, const TarEntry& timeSource) const {
    std::string temporary;
    UniqueFd file = NewFile(folder, relative, temporary);
    try {
        if (const int error = Platform::WriteFullyAt(file.Get(), data.data(), data.size(), 0)) {
            Throw("Cannot write the file", relative, error);
        }
        SetFileTime(file.Get(), timeSource);
        Name(folder, leaf, file, temporary, relative);
    } catch (...) {
        if (!temporary.empty()) {
            ::unlinkat(folder, temporary.c_str(), 0);
        }
        throw;
    }
}

void DestinationTree::CreateInPlace(int folder, const std::string& leaf, const std::string& relative,
                                    const HeldData& data, const TarEntry& timeSource) const {
    // Exclusive, so neither a link nor a file that stands there is ever written through.
    const UniqueFd file(
        ::openat(folder, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.Get() < 0) {
        if (errno != EEXIST) {
            Throw("Cannot create the file", relative, errno);
        }
        // The package names the file a second time, or something took the name meanwhile.
        ReplaceWhole(folder, leaf, relative, data, timeSource);
        return;
    }
    if (const int error = Platform::WriteFullyAt(file.Get(), data.data(), data.size(), 0)) {
        // What could not be written whole loses its name, unless the name went to another file meanwhile.
        struct stat written {};
        struct stat named {};
        if (::fstat(file.Get(), &written) == 0 &&
            ::fstatat(folder, leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            written.st_ino == named.st_ino && written.st_dev == named.st_dev) {
            ::unlinkat(folder, leaf.c_str(), 0);
        }
        Throw("Cannot write the file", relative, error);
    }
    SetFileTime(file.Get(), timeSource);
}

void DestinationTree::WriteInPlaceLater(int folder, const std::string& parent, const std::string& leaf,
                                        const std::string& relative, HeldData data,
                                        const TarEntry& timeSource) {
    if (!inPlace_ && Platform::UsableProcessorCount() > 1) {
        inPlace_ = std::make_unique<InPlaceWriter>(
            [this](InPlaceWriter::File& file) {
                CreateInPlace(file.folder->Get(), file.leaf, file.relative, file.data, file.time);
            },
            static_cast<bool>(namedLater_));
    }
    if (!inPlace_) {
        CreateInPlace(folder, leaf, relative, data, timeSource);
        if (namedLater_) {
            namedLater_(relative);
        }
        return;
    }
    if (!inPlaceFolder_ || parent != inPlaceFolderRelative_) {
        UniqueFd copy(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
        if (copy.Get() < 0) {
            Throw("Cannot open the folder", parent, errno);
        }
        inPlaceFolder_ = std::make_shared<const UniqueFd>(std::move(copy));
        inPlaceFolderRelative_ = parent;
    }
    // The names on their way are kept for CreateFolder to check; a drain now and then bounds them.
    constexpr std::size_t MaxNamesBetweenDrains = 4096;
    if (inPlaceNames_.size() >= MaxNamesBetweenDrains) {
        DrainInPlace();
    }
    inPlaceNames_.insert(relative);
    InPlaceWriter::File file{inPlaceFolder_, leaf, relative, std::move(data), {}};
    file.time.HasModificationTime = timeSource.HasModificationTime;
    file.time.ModificationSeconds = timeSource.ModificationSeconds;
    file.time.ModificationNanoseconds = timeSource.ModificationNanoseconds;
    inPlace_->Add(std::move(file));
    ReportInPlace();
}

void DestinationTree::ReportInPlace() {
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
    const int folder = FolderIfPresent(parent);
    if (folder < 0) {
        return false;
    }
    bool same = false;
    if (const int error = HoldsExactly(folder, leaf, data, same)) {
        Throw("Cannot read the file", relative, error);
    }
    return same;
}

void DestinationTree::WriteFileLater(const std::string& relative, HeldData data, const TarEntry& timeSource,
                                     ExistingFile existing) {
    // Small files cost mostly system calls, which the pool spreads over other processors; the names are
    // still given one at a time, in archive order, so every rule of WriteFile holds. The files on their way
    // are bounded in number and in bytes.
    constexpr std::size_t Window = 64;
    constexpr std::size_t ByteWindow = 16 << 20;
    const bool keepWhenEqual = existing == ExistingFile::KeepWhenEqual;
    if (!later_) {
        const std::size_t threads =
            std::min<std::size_t>(static_cast<std::size_t>(Platform::UsableProcessorCount()), 4) - 1;
        if (threads > 0) {
            later_ = std::make_unique<Later>(threads);
        }
    }
    auto [parent, leaf] = SplitLeaf(relative);
    if (filesInNewFolders_ == FilesInNewFolders::CreateInPlace && !keepWhenEqual && !relative.empty()) {
        const int folder = Folder(parent, true);
        if (madeFolders_.contains(parent)) {
            FlushLater();
            WriteInPlaceLater(folder, parent, leaf, relative, std::move(data), timeSource);
            return;
        }
    }
    DrainInPlace();
    if (!later_ || !later_->unnamedFiles || relative.empty()) {
        if (keepWhenEqual && !relative.empty() && HoldsAlready(relative, data)) {
            return;
        }
        bool delivered = false;
        WriteFile(relative, static_cast<std::int64_t>(data.size()), timeSource,
                  [&](TarDataBlock& piece) {
                      piece = {data.data(), data.size(), 0};
                      return !std::exchange(delivered, true);
                  },
                  {});
        if (namedLater_) {
            namedLater_(relative);
        }
        return;
    }
    if (!later_->jobs.empty() && (parent != later_->parent || later_->leaves.contains(leaf))) {
        FlushLater();
    }
    auto job = std::make_shared<Later::Job>();
    job->folder = Folder(parent, true);
    job->relative = relative;
    job->leaf = leaf;
    job->data = std::move(data);
    job->time.HasModificationTime = timeSource.HasModificationTime;
    job->time.ModificationSeconds = timeSource.ModificationSeconds;
    job->time.ModificationNanoseconds = timeSource.ModificationNanoseconds;
    job->keepWhenEqual = keepWhenEqual;
    later_->parent = std::move(parent);
    later_->leaves.insert(std::move(leaf));
    later_->bytes += job->data.size();
    later_->jobs.push_back(job);
    later_->pool.Submit([job, later = later_.get()] {
        bool unchanged = false;
        const int readError =
            job->keepWhenEqual ? HoldsExactly(job->folder, job->leaf, job->data, unchanged) : 0;
        UniqueFd file;
        int error = readError;
        if (error == 0 && !unchanged) {
            file = UniqueFd(::openat(job->folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
            error = file.Get() < 0
                        ? errno
                        : Platform::WriteFullyAt(file.Get(), job->data.data(), job->data.size(), 0);
            if (error == 0) {
                SetFileTime(file.Get(), job->time);
            }
        }
        {
            std::lock_guard lock(later->mutex);
            job->file = std::move(file);
            job->error = error;
            job->readFailed = readError != 0;
            job->unchanged = unchanged;
            job->done = true;
        }
        later->finished.notify_all();
    });
    while (!later_->jobs.empty()) {
        bool ready = false;
        {
            std::lock_guard lock(later_->mutex);
            ready = later_->jobs.front()->done;
        }
        if (!ready && later_->jobs.size() < Window && later_->bytes <= ByteWindow) {
            break;
        }
        PublishOldest();
    }
}

DataRing* DestinationTree::Ring() {
    // Half the window of files on their way, which is enough for the pool to keep pace with the reading;
    // a file that finds no room in it takes memory from the heap.
    constexpr std::size_t RingSize = 8 << 20;
    if (!ring_) {
        ring_ = std::make_unique<DataRing>(RingSize);
    }
    return ring_.get();
}

void DestinationTree::Flush() {
    DrainInPlace();
    FlushLater();
}

void DestinationTree::FlushLater() {
    while (later_ && !later_->jobs.empty()) {
        PublishOldest();
    }
}

void DestinationTree::PublishOldest() {
    const std::shared_ptr<Later::Job> job = later_->jobs.front();
    {
        std::unique_lock lock(later_->mutex);
        later_->finished.wait(lock, [&] { return job->done; });
    }
    later_->jobs.pop_front();
    later_->leaves.erase(job->leaf);
    later_->bytes -= job->data.size();
    try {
        if (job->error == 0 && job->unchanged) {
            return;
        }
        if (job->error == 0) {
            Publish(job->folder, job->leaf, job->file, job->relative);
            if (namedLater_) {
                namedLater_(job->relative);
            }
            return;
        }
        if (job->readFailed) {
            Throw("Cannot read the file", job->relative, job->error);
        }
        if (job->file.Get() < 0 &&
            (job->error == EOPNOTSUPP || job->error == EISDIR || job->error == EINVAL)) {
            // The file system cannot make files without a name: this one and all after it are written here.
            later_->unnamedFiles = false;
            WriteFileLater(job->relative, std::move(job->data), job->time,
                           job->keepWhenEqual ? ExistingFile::KeepWhenEqual : ExistingFile::Replace);
            return;
        }
        Throw(job->file.Get() < 0 ? "Cannot create the file" : "Cannot write the file", job->relative,
              job->error);
    } catch (...) {
        // The files after a failing one come after it in the archive: they are dropped, nameless, whatever
        // the caller does next. They are waited for, as they use the folder's descriptor.
        {
            std::unique_lock lock(later_->mutex);
            later_->finished.wait(lock, [&] {
                return std::all_of(later_->jobs.begin(), later_->jobs.end(),
                                   [](const auto& other) { return other->done; });
            });
        }
        later_->jobs.clear();
        later_->leaves.clear();
        later_->bytes = 0;
        throw;
    }
}

DestinationTree::Pending DestinationTree::BeginFile(const std::string& relative) {
    if (relative.empty()) {
        Throw("A folder stands where a file is needed at", relative, EISDIR);
    }
    auto [parent, leaf] = SplitLeaf(relative);
    Pending pending;
    pending.folder_ = UniqueFd(::fcntl(Folder(parent, true), F_DUPFD_CLOEXEC, 0));
    if (pending.folder_.Get() < 0) {
        Throw("Cannot open the folder", parent, errno);
    }
    pending.file_ = NewFile(pending.folder_.Get(), relative, pending.temporary_);
    pending.leaf_ = std::move(leaf);
    pending.relative_ = relative;
    return pending;
}

void DestinationTree::Append(Pending& file, const std::uint8_t* data, std::size_t size, std::int64_t offset) {
    if (const int error = Platform::WriteFullyAt(file.file_.Get(), data, size, offset)) {
        Throw("Cannot write the file", file.relative_, error);
    }
}

void DestinationTree::AppendFrom(Pending& file, int source, std::int64_t length) {
    if (const int error = Platform::CopyPrefix(source, file.file_.Get(), length)) {
        Throw("Cannot copy the unchanged part of the file", file.relative_, error);
    }
}

void DestinationTree::FinishFile(Pending& file, const TarEntry& timeSource) {
    SetFileTime(file.file_.Get(), timeSource);
    Name(file.folder_.Get(), file.leaf_, file.file_, file.temporary_, file.relative_);
}

DestinationTree::Pending::~Pending() {
    if (!temporary_.empty() && folder_.Get() >= 0) {
        ::unlinkat(folder_.Get(), temporary_.c_str(), 0);
    }
}

namespace {

// The names of a path text, without empty and "." names.
std::vector<std::string_view> Names(std::string_view text) {
    std::vector<std::string_view> names;
    while (!text.empty()) {
        const auto slash = text.find('/');
        const std::string_view name = text.substr(0, slash);
        text = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
        if (!name.empty() && name != ".") {
            names.push_back(name);
        }
    }
    return names;
}

std::string JoinNames(const std::vector<std::string_view>& names) {
    std::string joined;
    for (const auto name : names) {
        if (!joined.empty()) {
            joined += '/';
        }
        joined += name;
    }
    return joined;
}

}  // namespace

void DestinationTree::CheckLinkTarget(const std::string& entryName, const std::string& linkRelative,
                                      const std::string& text) {
    const auto refuse = [&] {
        throw fs::filesystem_error(
            "Refusing the package entry \"" + entryName + "\", a symbolic link at " + root_ + linkRelative +
                " to \"" + text + "\", which could lead outside the folder " + destination_.string(),
            fs::path(root_ + linkRelative), destination_, std::make_error_code(std::errc::permission_denied));
    };
    std::vector<std::string_view> names = Names(text);
    std::vector<std::string_view> folders;  // the real folders walked so far, from the destination down
    std::size_t next = 0;
    if (IsFullyQualified(text)) {
        // Only the destination's own path, name for name, may open a fully qualified text.
        for (const auto rootName : Names(root_)) {
            if (next == names.size() || names[next] != rootName) {
                refuse();
            }
            ++next;
        }
    } else {
        folders = Names(linkRelative);
        folders.pop_back();  // the link's own name
    }
    UniqueFd folder = OpenFolder(JoinNames(folders), false);
    bool realFolders = true;
    for (; next < names.size(); ++next) {
        const std::string_view name = names[next];
        if (name == "..") {
            if (!realFolders || folders.empty()) {
                refuse();
            }
            folders.pop_back();
            folder = OpenFolder(JoinNames(folders), false);
            continue;
        }
        if (!realFolders) {
            continue;
        }
        const std::string leaf(name);
        const int fd = ::openat(folder.Get(), leaf.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            realFolders = false;  // a link, a file, or nothing yet
            continue;
        }
        folder = UniqueFd(fd);
        folders.push_back(name);
    }
    if (realFolders && folders.empty()) {
        refuse();
    }
}

void DestinationTree::CreateSymbolicLink(const std::string& entryName, const std::string& relative,
                                         const std::string& linkText) {
    const Placement placement = PlaceEntry(relative);
    CheckLinkTarget(entryName, relative, linkText);
    const int folder = placement.Folder;
    const std::string temporary = MakeUnderTemporaryName(
        relative, "cannot create symbolic link",
        [&](const std::string& name) { return ::symlinkat(linkText.c_str(), folder, name.c_str()) == 0; });
    if (::renameat(folder, temporary.c_str(), folder, placement.Leaf.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(folder, temporary.c_str(), 0);
        ThrowReplaceFailure("cannot create symbolic link", relative, error);
    }
}

void DestinationTree::CreateHardLink(const std::string& entryName, const std::string& relative,
                                     const std::string& existingRelative) {
    if (existingRelative.empty()) {
        Throw("A folder stands where a file is needed at", relative, EISDIR);
    }
    const auto source = SplitLeaf(existingRelative);
    const std::string& sourceLeaf = source.second;
    const UniqueFd sourceFolder = OpenFolder(source.first, false);
    const Placement placement = PlaceEntry(relative);
    const int folder = placement.Folder;
    const std::string temporary =
        MakeUnderTemporaryName(relative, "cannot create hard link", [&](const std::string& name) {
            // Without AT_SYMLINK_FOLLOW a link at the source is linked itself, not what it points to.
            return ::linkat(sourceFolder.Get(), sourceLeaf.c_str(), folder, name.c_str(), 0) == 0;
        });
    try {
        // The text is read from the new name itself, so a link swapped in at the source meanwhile is the one
        // checked.
        struct stat st {};
        if (::fstatat(folder, temporary.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            Throw("Cannot create the hard link at", relative, errno);
        }
        if (S_ISLNK(st.st_mode)) {
            std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
            const ssize_t n = ::readlinkat(folder, temporary.c_str(), text.data(), text.size());
            if (n < 0 || static_cast<std::size_t>(n) >= text.size()) {
                Throw("Cannot read the symbolic link at", relative, n < 0 ? errno : EINVAL);
            }
            text.resize(static_cast<std::size_t>(n));
            CheckLinkTarget(entryName, relative, text);
        }
    } catch (...) {
        ::unlinkat(folder, temporary.c_str(), 0);
        throw;
    }
    const int renamed = ::renameat(folder, temporary.c_str(), folder, placement.Leaf.c_str());
    const int error = errno;
    // Renaming onto another name of the same file does nothing, which leaves the temporary name behind.
    ::unlinkat(folder, temporary.c_str(), 0);
    if (renamed != 0) {
        ThrowReplaceFailure("cannot create hard link", relative, error);
    }
}

LeafKind DestinationTree::Inspect(const std::string& relative, std::int64_t& size) {
    size = 0;
    if (relative.empty()) {
        return LeafKind::Folder;
    }
    const auto [parent, leaf] = SplitLeaf(relative);
    const int folder = FolderIfPresent(parent);
    if (folder < 0) {
        return LeafKind::Missing;
    }
    struct stat st {};
    if (::fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return LeafKind::Missing;
        }
        Throw("Cannot examine the file", relative, errno);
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
    const int folder = Folder(parent, false);
    UniqueFd file(::openat(folder, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0) {
        Throw("Cannot open the file", relative, errno);
    }
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        Throw("Expected a regular file at", relative, EINVAL);
    }
    return file;
}

}  // namespace Tessel::Package::Core::Detail
