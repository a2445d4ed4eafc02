#include "FolderWalk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/Explained.h"
#include "platform/FileDescriptors.h"

namespace Tessel::Package::Core::Detail {

namespace fs = std::filesystem;
using Platform::UniqueFd;

namespace {

// How often a missing folder is made again when it is gone before it could be opened: another program
// removing folders as they appear would otherwise hold the walk forever, while one or two lost races are
// nothing to fail an extraction for.
constexpr int FolderCreationAttempts = 3;

}  // namespace

int FolderWalk::Root() {
    if (root_.Get() < 0) {
        // The destination itself comes from the configuration, not from the package, so it is opened as
        // named.
        UniqueFd fd(::open(place_.Destination().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.Get() < 0 && errno == ENOENT) {
            fs::create_directories(place_.Destination());
            fd = UniqueFd(::open(place_.Destination().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        if (fd.Get() < 0) {
            throw Platform::ExplainedFilesystemError("Cannot open the folder", place_.Destination(),
                                                     std::error_code(errno, std::generic_category()),
                                                     "FolderCannotBeOpened");
        }
        root_ = std::move(fd);
    }
    return root_.Get();
}

UniqueFd FolderWalk::Open(const std::string& relative, bool create) {
    const int root = Root();
    if (relative.empty()) {
        return UniqueFd(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    }
    if (kept_.Get() >= 0 && !keptRelative_.empty() && relative.size() > keptRelative_.size() &&
        relative[keptRelative_.size()] == '/' &&
        relative.compare(0, keptRelative_.size(), keptRelative_) == 0) {
        return OpenBelow(kept_.Get(), relative, keptRelative_.size() + 1, create);
    }
    return OpenBelow(root, relative, 0, create);
}

int FolderWalk::Folder(const std::string& relative, bool create) {
    if (relative.empty()) {
        return Root();
    }
    if (kept_.Get() < 0 || relative != keptRelative_) {
        if (beforeLeaving_) {
            beforeLeaving_();
        }
        UniqueFd fd = Open(relative, create);
        keptRelative_ = relative;
        kept_ = std::move(fd);
    }
    return kept_.Get();
}

int FolderWalk::FolderIfPresent(const std::string& relative) {
    try {
        return Folder(relative, false);
    } catch (const fs::filesystem_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory) {
            return -1;
        }
        throw;
    }
}

UniqueFd FolderWalk::OpenBelow(int base, const std::string& relative, std::size_t start, bool create) {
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
                place_.Throw("Cannot open the folder", "FolderCannotBeOpened",
                             relative.substr(0, start + Piece), ENAMETOOLONG);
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
            place_.Throw("Refusing to write through a symbolic link at", "WriteThroughLinkRefused",
                         relative.substr(0, end), ELOOP);
        }
        if (fastError == ENOTDIR) {
            place_.Throw("A file stands where a folder is needed at", "FileWhereFolderNeeded",
                         relative.substr(0, end), ENOTDIR);
        }
        if (fastError == ENOENT && !create) {
            place_.Throw("Cannot find the folder", "FolderCannotBeFound", relative.substr(0, end), ENOENT);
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
                if (error == ENOENT && create && attempt < FolderCreationAttempts) {
                    if (::mkdirat(at(), name.c_str(), 0777) == 0) {
                        made_.insert(done());
                    } else if (errno != EEXIST) {
                        place_.Throw("Cannot create the folder", "FolderCannotBeCreated", done(), errno);
                    }
                    continue;
                }
                struct stat st {};
                if (::fstatat(at(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
                    place_.Throw("Refusing to write through a symbolic link at", "WriteThroughLinkRefused",
                                 done(), ELOOP);
                }
                if (error == ENOTDIR) {
                    place_.Throw("A file stands where a folder is needed at", "FileWhereFolderNeeded", done(),
                                 error);
                }
                place_.Throw("Cannot open the folder", "FolderCannotBeOpened", done(), error);
            }
            start = slash + 1;
        }
    }
    if (current.Get() < 0) {
        return UniqueFd(::fcntl(base, F_DUPFD_CLOEXEC, 0));
    }
    return current;
}

}  // namespace Tessel::Package::Core::Detail
