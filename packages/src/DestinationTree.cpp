#include "DestinationTree.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <vector>

#include "packages/TemporaryFiles.h"

namespace Tessel::Package::Core::Detail {

namespace fs = std::filesystem;

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.Release();
    }
    return *this;
}

std::string FullPath(const std::string& absolutePath) {
    std::vector<std::string_view> segments;
    std::string_view rest = absolutePath;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (segment.empty() || segment == ".") {
            continue;
        }
        if (segment == "..") {
            if (!segments.empty()) {
                segments.pop_back();
            }
            continue;
        }
        segments.push_back(segment);
    }
    std::string result;
    for (const auto segment : segments) {
        result += '/';
        result += segment;
    }
    if (result.empty() || (!absolutePath.empty() && absolutePath.back() == '/')) {
        result += '/';
    }
    return result;
}

bool IsFullyQualified(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

std::string SanitizeName(const std::string& name, bool keepDriveRoot) {
    std::string result = name;
    std::size_t start = 0;
    // A drive root ("C:\") keeps its colon; on this platform no name is rooted that way.
    if (keepDriveRoot && result.size() >= 3 && result[1] == ':' && IsFullyQualified(result)) {
        start = 3;
    }
    for (std::size_t i = start; i < result.size(); ++i) {
        const auto c = static_cast<unsigned char>(result[i]);
        if (c < 0x20 || c == '"' || c == '*' || c == ':' || c == '<' || c == '>' || c == '?' || c == '|') {
            result[i] = '_';
        }
    }
    return result;
}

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

long OpenAt2(int dirFd, const char* path, std::uint64_t flags) {
    open_how how{};
    how.flags = flags | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return ::syscall(SYS_openat2, dirFd, path, &how, sizeof how);
}

}  // namespace

DestinationTree::DestinationTree(const fs::path& destination) : destination_(destination) {
    root_ = FullPath(destination.string());
    if (root_.back() != '/') {
        root_ += '/';
    }
}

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
    // The common case, every folder already there, takes one call.
    const long fast = OpenAt2(root, relative.c_str(), O_PATH | O_DIRECTORY);
    if (fast >= 0) {
        return UniqueFd(static_cast<int>(fast));
    }
    const int fastError = errno;
    if (fastError == ELOOP || fastError == EXDEV) {
        Throw("Refusing to write through a symbolic link at", relative, ELOOP);
    }
    if (fastError == ENOTDIR) {
        Throw("A file stands where a folder is needed at", relative, ENOTDIR);
    }
    if (fastError == ENOENT && !create) {
        Throw("Cannot find the folder", relative, ENOENT);
    }
    // One name at a time, never following a link, creating what is missing. Also the fallback where openat2
    // is not available.
    UniqueFd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    std::string_view rest = relative;
    std::string done;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string name(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        done += done.empty() ? name : "/" + name;
        for (int attempt = 0;; ++attempt) {
            const int fd =
                ::openat(current.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                current = UniqueFd(fd);
                break;
            }
            const int error = errno;
            if (error == ENOENT && create && attempt < 3) {
                if (::mkdirat(current.Get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
                    Throw("Cannot create the folder", done, errno);
                }
                continue;
            }
            struct stat st {};
            if (::fstatat(current.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode)) {
                Throw("Refusing to write through a symbolic link at", done, ELOOP);
            }
            Throw(error == ENOTDIR ? "a file stands where a folder is needed" : "cannot open folder", done,
                  error);
        }
    }
    return current;
}

void DestinationTree::CreateFolder(const std::string& relative) {
    OpenFolder(relative, true);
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
    Placement placement{OpenFolder(parent, true), std::move(leaf)};
    struct stat st {};
    if (::fstatat(placement.Folder.Get(), placement.Leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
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
    Throw(error == EISDIR ? "a folder is in the way of the entry" : what, relative, error);
}

void DestinationTree::WriteFile(const std::string& relative, std::int64_t size, const TarEntry& timeSource,
                                const DataSource& source, const std::stop_token& token) {
    const Placement placement = PlaceEntry(relative);
    const int folder = placement.Folder.Get();
    UniqueFd file;
    const std::string temporary =
        MakeUnderTemporaryName(relative, "cannot create file", [&](const std::string& name) {
            file = UniqueFd(
                ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            return file.Get() >= 0;
        });
    try {
        // Space is reserved a bounded stretch ahead of the data that has arrived, never all the header
        // claims at once: a package of a few bytes may declare an entry of any size, and what it reserved
        // would be taken from every other extraction into the same disk until it failed.
        std::int64_t reserved = 0;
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
            std::size_t written = 0;
            while (written < block.Size) {
                const ssize_t n =
                    ::pwrite(file.Get(), block.Data + written, block.Size - written,
                             static_cast<off_t>(block.Offset + static_cast<std::int64_t>(written)));
                if (n < 0) {
                    if (errno == EINTR) {
                        continue;
                    }
                    Throw("Cannot write the file", relative, errno);
                }
                written += static_cast<std::size_t>(n);
            }
        }
        if (timeSource.HasModificationTime) {
            const timespec times[2] = {
                {0, UTIME_OMIT},
                {static_cast<time_t>(timeSource.ModificationSeconds), timeSource.ModificationNanoseconds}};
            ::futimens(file.Get(), times);  // a time that cannot be set is no reason to fail
        }
        if (::close(file.Release()) != 0) {
            Throw("Cannot write the file", relative, errno);
        }
        // Replaces a file or a link that stands there, never what a link points to.
        if (::renameat(folder, temporary.c_str(), folder, placement.Leaf.c_str()) != 0) {
            ThrowReplaceFailure("cannot create file", relative, errno);
        }
    } catch (...) {
        ::unlinkat(folder, temporary.c_str(), 0);
        throw;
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
    const int folder = placement.Folder.Get();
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
    const int folder = placement.Folder.Get();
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
    UniqueFd folder;
    try {
        folder = OpenFolder(parent, false);
    } catch (const fs::filesystem_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory) {
            return LeafKind::Missing;
        }
        throw;
    }
    struct stat st {};
    if (::fstatat(folder.Get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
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
    const UniqueFd folder = OpenFolder(parent, false);
    UniqueFd file(::openat(folder.Get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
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
