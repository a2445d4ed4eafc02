#include "platform/ChangeWatcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "platform/FileDescriptors.h"

namespace Platform {

namespace {

// A read raises IN_ACCESS only when it returns data; the close of a file opened for reading tells of a read
// that returned none, as from a file emptied since it was checked. Writes raise neither.
constexpr std::uint32_t ReadEvents = IN_ACCESS | IN_CLOSE_NOWRITE;
// How long the watcher lets events gather once one has come (see Run).
constexpr long GatherNanoseconds = 10'000'000;
// A name that appears: created, moved in, or put over what stood there (a rename over a file, an exchange).
constexpr std::uint32_t PlacedEvents = IN_CREATE | IN_MOVED_TO;
constexpr std::uint32_t GoneEvents = IN_DELETE | IN_MOVED_FROM;
constexpr std::uint32_t WatchMask =
    ReadEvents | PlacedEvents | GoneEvents | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
// Only the watched folder itself has no parent in the tree to report it gone by name.
constexpr std::uint32_t RootMask = (WatchMask & ~IN_DONT_FOLLOW) | IN_MOVE_SELF | IN_DELETE_SELF;

constexpr std::size_t NoLimit = static_cast<std::size_t>(-1);
std::atomic<std::size_t> folderLimitForTesting{NoLimit};

bool IsLimit(int error) {
    return error == ENOSPC || error == ENOMEM || error == EMFILE || error == ENFILE;
}

// What a folder's listing looked like, told without listing it: which folder stands there, and the times that
// change whenever a name in it is added, removed or renamed. Listing a folder changes neither.
struct FolderStamp {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t modifiedNs = 0, changedNs = 0;
    bool operator==(const FolderStamp&) const = default;
};

FolderStamp StampOf(const struct stat& info) {
    constexpr std::int64_t Billion = 1'000'000'000;
    return {info.st_dev, info.st_ino, info.st_mtim.tv_sec * Billion + info.st_mtim.tv_nsec,
            info.st_ctim.tv_sec * Billion + info.st_ctim.tv_nsec};
}

}  // namespace

struct ChangeWatcher::Shared {
    std::mutex mutex;
    // Bumped by every switch of reporting; a session reports only while its own number is current, so reads
    // queued before a switch off never reach the handler.
    std::uint64_t generation = 0;
    bool reporting = false;
    std::shared_ptr<const ChangedHandler> handler;
};

// One period of reporting: its own inotify instance, its own thread. Switching off retires it; switching on
// again starts a fresh one, which is simpler than draining a queue and equally cheap.
struct ChangeWatcher::Session {
    std::filesystem::path root;
    std::uint64_t generation = 0;
    UniqueFd inotify;
    UniqueFd wake;
    struct Folder {
        std::string path;    // relative to the root ("" for the root)
        FolderStamp listed;  // as it was when last listed
    };
    // Watch descriptor to folder, and the watched paths back to their descriptors. Only the session's thread
    // touches them once the thread has started.
    std::unordered_map<int, Folder> folders;
    std::unordered_map<std::string, int> watched;

    // Folders the system's limit left unwatched while the tree was first watched.
    std::size_t unwatched = 0;
    std::size_t folderLimit;

    Session(std::filesystem::path folder, std::size_t limit) : root(std::move(folder)), folderLimit(limit) {
        inotify = UniqueFd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
        if (inotify.Get() < 0) {
            Fail(errno);
        }
        wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (wake.Get() < 0) {
            Fail(errno);
        }
    }

    [[noreturn]] void Fail(int error) const {
        const std::string text = "Cannot watch the folder " + root.string() + " for changes";
        if (IsLimit(error)) {
            throw WatchLimitError(error, text, "FolderCannotBeWatched", {root.string()});
        }
        throw ExplainedSystemError(error, text, "FolderCannotBeWatched", {root.string()});
    }

    int AddWatch(const std::filesystem::path& path, std::uint32_t mask) {
        if (folders.size() >= folderLimit) {
            errno = ENOSPC;
            return -1;
        }
        return ::inotify_add_watch(inotify.Get(), path.c_str(), mask);
    }

    std::filesystem::path FullPath(const std::string& relative) const {
        return relative.empty() ? root : root / relative;
    }

    // What stands at a folder path of the tree, following a link only for the root, as the watches do.
    bool LookAt(const std::string& relative, struct stat& info) const {
        const auto path = FullPath(relative);
        return (relative.empty() ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) == 0;
    }

    void Track(int wd, const std::string& path, const FolderStamp& listed) {
        if (const auto known = folders.find(wd); known != folders.end() && known->second.path != path) {
            Untrack(wd);
        }
        folders[wd] = {path, listed};
        watched[path] = wd;
    }

    void Untrack(int wd) {
        const auto known = folders.find(wd);
        if (known == folders.end()) {
            return;
        }
        if (const auto path = watched.find(known->second.path); path != watched.end() && path->second == wd) {
            watched.erase(path);
        }
        folders.erase(known);
    }

    // Watches the folder at relative and every folder below it that is not watched yet. Symbolic links are
    // never followed, so a link in the tree cannot widen the watch beyond it. With strict, a root that cannot
    // be watched is an error, and folders below it that the system's limit leaves unwatched are counted;
    // otherwise a folder that cannot be watched is skipped, as a lost report would be.
    void AddTree(const std::string& relative, bool strict) {
        std::vector<std::string> pending{relative};
        while (!pending.empty()) {
            const std::string current = std::move(pending.back());
            pending.pop_back();
            const auto path = FullPath(current);
            // The watched folder itself may be reached through a link; only links inside the tree are
            // refused.
            const bool isRoot = current.empty();
            const int wd = AddWatch(path, isRoot ? RootMask : WatchMask);
            if (wd < 0) {
                const int error = errno;
                if (strict && isRoot) {
                    Fail(error);
                }
                if (!strict || !IsLimit(error)) {
                    continue;
                }
                // Its subfolders are left unwatched as well; they are looked at only to be counted.
                ++unwatched;
            }
            UniqueFd folder(
                ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot ? 0 : O_NOFOLLOW)));
            struct stat info {};
            if (wd >= 0) {
                // Stamped before it is listed: a name added during the listing changes the stamp, and the
                // next look after lost reports lists the folder again. A folder that cannot be listed is
                // stamped all the same, so that it is not tried again until it changes. Re-adding a folder
                // that is already watched returns its descriptor, which refreshes its path after a rename.
                const bool stamped =
                    folder.Get() >= 0 ? ::fstat(folder.Get(), &info) == 0 : LookAt(current, info);
                Track(wd, current, stamped ? StampOf(info) : FolderStamp{});
            }
            if (folder.Get() < 0) {
                continue;
            }
            DIR* dir = ::fdopendir(folder.Get());
            if (dir == nullptr) {
                continue;
            }
            const int fd = folder.Release();  // closedir closes it
            while (const dirent* entry = ::readdir(dir)) {
                if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
                    continue;
                }
                bool isFolder = entry->d_type == DT_DIR;
                if (entry->d_type == DT_UNKNOWN) {
                    isFolder = ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                               S_ISDIR(info.st_mode);
                }
                std::string name =
                    current.empty() ? std::string(entry->d_name) : current + "/" + entry->d_name;
                // A folder watched already has its own stamp and is looked at on its own.
                if (isFolder && (wd < 0 || !watched.contains(name))) {
                    pending.push_back(std::move(name));
                }
            }
            ::closedir(dir);
        }
    }

    // After lost reports: the watches stay valid, so only what changed since each folder was listed is looked
    // at again, found by its stamp without listing it. Listing raises events of its own; a folder listed here
    // gets a fresh stamp, so the events that its listing raises, even lost in turn, never list it again.
    // Gives the folders listed again: anything in them may have been put there while the reports were lost. A
    // folder replaced meanwhile is not among them; its parent, whose listing changed with it, is.
    std::vector<std::string> Rescan() {
        std::vector<std::string> changed;
        std::vector<std::pair<int, std::string>> known;
        known.reserve(folders.size());
        for (const auto& [wd, folder] : folders) {
            known.emplace_back(wd, folder.path);
        }
        for (const auto& [wd, path] : known) {
            const auto folder = folders.find(wd);
            if (folder == folders.end() || folder->second.path != path) {
                continue;  // dropped or moved by an earlier step of this look
            }
            const bool isRoot = path.empty();
            struct stat info {};
            const bool isFolder = LookAt(path, info) && S_ISDIR(info.st_mode);
            if (isFolder && StampOf(info) == folder->second.listed) {
                continue;
            }
            if (!isRoot && (!isFolder || info.st_ino != folder->second.listed.inode ||
                            info.st_dev != folder->second.listed.device)) {
                // Moved away or replaced while its reports were lost: this watch would report under a path
                // that is no longer its own.
                const bool ownsPath = watched.contains(path) && watched.at(path) == wd;
                ::inotify_rm_watch(inotify.Get(), wd);
                Untrack(wd);
                if (!isFolder || !ownsPath) {
                    continue;
                }
            }
            AddTree(path, false);
            changed.push_back(path);
        }
        return changed;
    }

    // A folder moved away keeps its watches, which would report under its old path; drop them. A move within
    // the tree is followed by its arrival, which adds it again under the new path.
    void RemoveTree(const std::string& relative) {
        const std::string prefix = relative + "/";
        std::vector<int> gone;
        for (const auto& [wd, folder] : folders) {
            if (folder.path == relative || folder.path.compare(0, prefix.size(), prefix) == 0) {
                gone.push_back(wd);
            }
        }
        for (const int wd : gone) {
            ::inotify_rm_watch(inotify.Get(), wd);
            Untrack(wd);
        }
    }

    // False once this session is no longer the current one.
    bool Deliver(Shared& shared, const std::string& name, ChangeKind kind) {
        std::shared_ptr<const ChangedHandler> handler;
        {
            std::lock_guard lock(shared.mutex);
            if (shared.generation != generation) {
                return false;
            }
            handler = shared.handler;
        }
        if (handler && *handler) {
            try {
                (*handler)(ChangeReport{name, FullPath(name), kind});
            } catch (...) {
                // Nobody observes a report's outcome; an escaping exception would end the program.
            }
        }
        return true;
    }

    void Run(Shared& shared) {
        alignas(inotify_event) char buffer[64 * 1024];
        pollfd fds[2] = {{inotify.Get(), POLLIN, 0}, {wake.Get(), POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (fds[1].revents != 0) {
                return;
            }
            // Woken at every event, the watcher would take each read of the game one by one, and the system
            // would wake it for each: a moment's pause lets a run of reads gather, and the system merges the
            // reads of one file that follow each other into one event. A report comes that much later, and
            // the game pays a fraction of what it would.
            const timespec gather{0, GatherNanoseconds};
            ::nanosleep(&gather, nullptr);
            const ssize_t n = ::read(inotify.Get(), buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) {
                    continue;
                }
                return;
            }
            bool overflowed = false;
            // A read raises several events (data read, then the close); one report for a run of events of one
            // file says the same, as the handler looks at the file as it is by then.
            std::string lastReported;
            for (ssize_t offset = 0; offset < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if ((event->mask & IN_Q_OVERFLOW) != 0) {
                    overflowed = true;
                    continue;
                }
                if ((event->mask & IN_IGNORED) != 0) {
                    Untrack(event->wd);
                    continue;
                }
                const auto folder = folders.find(event->wd);
                if (folder == folders.end()) {
                    continue;
                }
                // An event without a name concerns the watched folder itself; its parent reports it by name,
                // save for the root, which has none in the tree.
                if (event->len == 0) {
                    if (folder->second.path.empty() && (event->mask & (IN_MOVE_SELF | IN_DELETE_SELF)) != 0) {
                        if (!Deliver(shared, "", ChangeKind::Removed)) {
                            return;
                        }
                        lastReported.clear();
                    }
                    continue;
                }
                std::string name = folder->second.path.empty() ? std::string(event->name)
                                                               : folder->second.path + "/" + event->name;
                std::optional<ChangeKind> kind;
                if ((event->mask & IN_ISDIR) != 0) {
                    // A folder's own reads are listings, the watcher's included, and say nothing about its
                    // files. A folder placed is watched before it is reported, so whatever is put into it is
                    // either found by whoever judges the report or reported in turn.
                    if ((event->mask & PlacedEvents) != 0) {
                        AddTree(name, false);
                        kind = ChangeKind::Placed;
                    } else if ((event->mask & GoneEvents) != 0) {
                        RemoveTree(name);
                        kind = ChangeKind::Removed;
                    }
                } else if ((event->mask & PlacedEvents) != 0) {
                    kind = ChangeKind::Placed;
                } else if ((event->mask & ReadEvents) != 0 && name != lastReported) {
                    if (!Deliver(shared, name, ChangeKind::Read)) {
                        return;
                    }
                    lastReported = std::move(name);
                    continue;
                }
                if (kind) {
                    if (!Deliver(shared, name, *kind)) {
                        return;
                    }
                    // A read that follows is news again.
                    lastReported.clear();
                }
            }
            // Folder creations and names put in place may be among the lost events.
            if (overflowed) {
                for (const auto& changed : Rescan()) {
                    if (!Deliver(shared, changed, ChangeKind::Placed)) {
                        return;
                    }
                }
                lastReported.clear();
            }
        }
    }
};

ChangeWatcher::ChangeWatcher(std::filesystem::path folder)
    : folder_(std::move(folder)),
      shared_(std::make_shared<Shared>()),
      folderLimit_(folderLimitForTesting.load()) {}

ChangeWatcher::~ChangeWatcher() {
    // Joined without the lock: a running handler may still call into this object.
    std::vector<std::pair<std::thread, std::shared_ptr<Session>>> threads;
    {
        std::lock_guard lock(mutex_);
        StopReporting();
        threads.swap(threads_);
    }
    for (auto& [thread, session] : threads) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
}

void ChangeWatcher::SetChanged(ChangedHandler handler) {
    auto shared = std::make_shared<const ChangedHandler>(std::move(handler));
    std::lock_guard lock(shared_->mutex);
    shared_->handler = std::move(shared);
}

void ChangeWatcher::SetReporting(bool on) {
    std::lock_guard lock(mutex_);
    if (on == (session_ != nullptr)) {
        return;
    }
    if (on) {
        auto session = std::make_shared<Session>(folder_, folderLimit_);
        session->AddTree("", true);
        unwatched_ = session->unwatched;
        {
            std::lock_guard sharedLock(shared_->mutex);
            session->generation = ++shared_->generation;
            shared_->reporting = true;
        }
        std::thread thread([shared = shared_, session] { session->Run(*shared); });
        threads_.emplace_back(std::move(thread), session);
        session_ = std::move(session);
        return;
    }
    StopReporting();
}

void ChangeWatcher::StopReporting() {
    if (!session_) {
        return;
    }
    {
        std::lock_guard sharedLock(shared_->mutex);
        ++shared_->generation;
        shared_->reporting = false;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(session_->wake.Get(), &one, sizeof one);
    session_.reset();
}

std::size_t ChangeWatcher::UnwatchedFolders() const {
    std::lock_guard lock(mutex_);
    return unwatched_;
}

void ChangeWatcher::LimitWatchedFoldersForTesting(std::optional<std::size_t> limit) {
    folderLimitForTesting.store(limit.value_or(NoLimit));
}

bool ChangeWatcher::Reporting() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->reporting;
}

}  // namespace Platform
