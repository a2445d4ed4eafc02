#include "WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "packages/TemporaryFiles.h"
#include "platform/Stream.h"

namespace Tessel::Package::Core::Detail {

using Platform::UniqueFd;

namespace {

// Temporary names are drawn at random, so one that is taken already is a rare accident; ten in a row mean
// that something else fills the folder, and going on would not end.
constexpr int TemporaryNameAttempts = 10;

// A name is cleared and taken again this often while another writer keeps taking it between the two calls;
// then the file replaces that writer's in one step instead, which no one can come between.
constexpr int PublishAttempts = 4;

// How far space is reserved ahead of the data written: enough to keep a large file in few extents.
constexpr std::int64_t ReserveAhead = 32 << 20;

// Below this size a reservation buys nothing: the file takes a block or a few either way.
constexpr std::int64_t PreallocationThreshold = 1 << 20;

}  // namespace

void SetFileTime(int fd, const TarEntry& timeSource) {
    if (timeSource.HasModificationTime) {
        const timespec times[2] = {
            {0, UTIME_OMIT},
            {static_cast<time_t>(timeSource.ModificationSeconds), timeSource.ModificationNanoseconds}};
        ::futimens(fd, times);  // a time that cannot be set is no reason to fail
    }
}

TarEntry TimeOnly(const TarEntry& timeSource) {
    TarEntry time;
    time.HasModificationTime = timeSource.HasModificationTime;
    time.ModificationSeconds = timeSource.ModificationSeconds;
    time.ModificationNanoseconds = timeSource.ModificationNanoseconds;
    return time;
}

int MakeUnnamedFile(int folder, UniqueFd& file) {
    // A file made without a name cannot be seen at its place, nor left there half-written by a crash; the
    // kernel drops it when its descriptor closes.
    file = UniqueFd(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    return file.Get() < 0 ? errno : 0;
}

bool CannotMakeUnnamedFiles(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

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

std::string MakeUnderTemporaryName(const Containment& place, const std::string& relative, const char* what,
                                   const char* messageId,
                                   const std::function<bool(const std::string&)>& make) {
    for (int attempt = 1;; ++attempt) {
        std::string temporary = NewTemporaryFileName();
        if (make(temporary)) {
            return temporary;
        }
        if (errno != EEXIST || attempt >= TemporaryNameAttempts) {
            place.Throw(what, messageId, relative, errno);
        }
    }
}

void Publish(const Containment& place, int folder, const std::string& leaf, UniqueFd& file,
             const std::string& relative) {
    for (int attempt = 0; attempt < PublishAttempts; ++attempt) {
        if (Platform::LinkUnnamedFile(file.Get(), folder, leaf.c_str()) == 0) {
            file = UniqueFd();
            return;
        }
        if (errno != EEXIST) {
            place.Throw("Cannot create the file", "FileCannotBeCreated", relative, errno);
        }
        // A file or link stands there: it is removed, never followed, and the new file takes the name whole.
        // Removing first spares the cost of renaming over a file (ext4 flushes the new data then), and a
        // reader sees the old file, none, or the new one complete. A folder refuses removal and stays.
        if (::unlinkat(folder, leaf.c_str(), 0) != 0 && errno != ENOENT) {
            place.ThrowReplaceFailure("Cannot create the file", "FileCannotBeCreated", relative, errno);
        }
    }
    // Another writer keeps taking the name: replace whatever it wrote in one step instead.
    const std::string temporary = MakeUnderTemporaryName(
        place, relative, "Cannot create the file", "FileCannotBeCreated", [&](const std::string& name) {
            return Platform::LinkUnnamedFile(file.Get(), folder, name.c_str()) == 0;
        });
    if (::renameat(folder, temporary.c_str(), folder, leaf.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(folder, temporary.c_str(), 0);
        place.ThrowReplaceFailure("Cannot create the file", "FileCannotBeCreated", relative, error);
    }
    file = UniqueFd();
}

WholeFile::WholeFile(const Containment& place, int folder, std::string leaf, std::string relative)
    : place_(&place), folder_(folder), leaf_(std::move(leaf)), relative_(std::move(relative)) {
    Make();
}

WholeFile::WholeFile(const Containment& place, UniqueFd folder, std::string leaf, std::string relative)
    : place_(&place),
      ownFolder_(std::move(folder)),
      folder_(ownFolder_.Get()),
      leaf_(std::move(leaf)),
      relative_(std::move(relative)) {
    Make();
}

WholeFile::WholeFile(WholeFile&& other) noexcept
    : place_(other.place_),
      ownFolder_(std::move(other.ownFolder_)),
      folder_(std::exchange(other.folder_, -1)),
      file_(std::move(other.file_)),
      leaf_(std::move(other.leaf_)),
      relative_(std::move(other.relative_)),
      temporary_(std::exchange(other.temporary_, {})) {}

WholeFile& WholeFile::operator=(WholeFile&& other) noexcept {
    if (this != &other) {
        RemoveTemporary();
        place_ = other.place_;
        file_ = std::move(other.file_);
        ownFolder_ = std::move(other.ownFolder_);
        folder_ = std::exchange(other.folder_, -1);
        leaf_ = std::move(other.leaf_);
        relative_ = std::move(other.relative_);
        temporary_ = std::exchange(other.temporary_, {});
    }
    return *this;
}

WholeFile::~WholeFile() {
    RemoveTemporary();
}

void WholeFile::RemoveTemporary() {
    if (!temporary_.empty() && folder_ >= 0) {
        ::unlinkat(folder_, temporary_.c_str(), 0);
    }
    temporary_.clear();
}

void WholeFile::Make() {
    if (Platform::CanLinkUnnamedFiles()) {
        const int error = MakeUnnamedFile(folder_, file_);
        if (error == 0) {
            return;
        }
        if (!CannotMakeUnnamedFiles(error)) {
            place_->Throw("Cannot create the file", "FileCannotBeCreated", relative_, error);
        }
    }
    temporary_ = MakeUnderTemporaryName(
        *place_, relative_, "Cannot create the file", "FileCannotBeCreated", [&](const std::string& name) {
            file_ = UniqueFd(
                ::openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            return file_.Get() >= 0;
        });
}

void WholeFile::Write(const std::uint8_t* data, std::size_t size, std::int64_t offset) {
    if (const int error = Platform::WriteFullyAt(file_.Get(), data, size, offset)) {
        place_->Throw("Cannot write the file", "FileCannotBeWritten", relative_, error);
    }
}

void WholeFile::CopyFrom(int source, std::int64_t length) {
    if (const int error = Platform::CopyPrefix(source, file_.Get(), length)) {
        place_->Throw("Cannot copy the unchanged part of the file", "FileUnchangedPartCannotBeCopied",
                      relative_, error);
    }
}

void WholeFile::Fill(std::int64_t size, const DataSource& source, const std::stop_token& token) {
    // Space is reserved a bounded stretch ahead of the data that has arrived, never all the header claims at
    // once: a package of a few bytes may declare an entry of any size, and what it reserved would be taken
    // from every other extraction into the same disk until it failed. A small file takes a block or a few
    // either way, so it is not reserved at all.
    std::int64_t reserved = size >= PreallocationThreshold ? 0 : size;
    TarDataBlock block;
    while (source(block)) {
        Platform::ThrowIfCancellationRequested(token);
        const std::int64_t end = block.Offset + static_cast<std::int64_t>(block.Size);
        if (end > reserved && reserved < size) {
            const std::int64_t target = std::min(size, end + ReserveAhead);
            if (::fallocate(file_.Get(), 0, reserved, target - reserved) != 0) {
                if (errno != EOPNOTSUPP && errno != ENOSYS) {
                    place_->Throw("Cannot reserve space for the file", "FileSpaceCannotBeReserved", relative_,
                                  errno);
                }
                reserved = size;  // the file system cannot reserve; plain writes will do
            } else {
                reserved = target;
            }
        }
        Write(block.Data, block.Size, block.Offset);
    }
}

void WholeFile::Finish(const TarEntry& timeSource) {
    SetFileTime(file_.Get(), timeSource);
    if (temporary_.empty()) {
        Publish(*place_, folder_, leaf_, file_, relative_);
        return;
    }
    if (const int error = file_.Close()) {
        place_->Throw("Cannot write the file", "FileCannotBeWritten", relative_, error);
    }
    // Replaces a file or a link that stands there, never what a link points to.
    if (::renameat(folder_, temporary_.c_str(), folder_, leaf_.c_str()) != 0) {
        place_->ThrowReplaceFailure("Cannot create the file", "FileCannotBeCreated", relative_, errno);
    }
    temporary_.clear();
}

void ReplaceWhole(const Containment& place, int folder, const std::string& leaf, const std::string& relative,
                  const HeldData& data, const TarEntry& timeSource) {
    WholeFile file(place, folder, leaf, relative);
    file.Write(data.data(), data.size(), 0);
    file.Finish(timeSource);
}

void CreateInPlace(const Containment& place, int folder, const std::string& leaf, const std::string& relative,
                   const HeldData& data, const TarEntry& timeSource) {
    // Exclusive, so neither a link nor a file that stands there is ever written through.
    const UniqueFd file(
        ::openat(folder, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.Get() < 0) {
        if (errno != EEXIST) {
            place.Throw("Cannot create the file", "FileCannotBeCreated", relative, errno);
        }
        // The package names the file a second time, or something took the name meanwhile.
        ReplaceWhole(place, folder, leaf, relative, data, timeSource);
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
        place.Throw("Cannot write the file", "FileCannotBeWritten", relative, error);
    }
    SetFileTime(file.Get(), timeSource);
}

}  // namespace Tessel::Package::Core::Detail
