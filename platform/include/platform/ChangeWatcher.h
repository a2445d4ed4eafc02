// Reports reads of the files in a folder tree (their last-access changes), and what appears in or goes from
// the tree, so a program can notice when something else touches files it has checked.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Explained.h"

namespace Platform {

enum class ChangeKind {
    // A file was read.
    Read,
    // Something now stands at Name that may not have stood there before: it was created, moved in, or put in
    // place of what stood there (a file, a folder, a link, anything). After lost reports, a folder whose
    // listing changed meanwhile is reported so too, since anything in it may have been put there.
    Placed,
    // The folder at Name was deleted or moved away; Name is empty for the watched folder itself.
    Removed,
};

struct ChangeReport {
    // The changed path relative to the watched folder, with the platform's separator.
    std::string Name;
    // The watched folder, as given, joined with Name.
    std::filesystem::path FullPath;
    ChangeKind Kind = ChangeKind::Read;
};

// The system's limit of watches (or of watchers) was reached: the watcher cannot report at all.
class WatchLimitError : public ExplainedSystemError {
public:
    using ExplainedSystemError::ExplainedSystemError;
};

// Every folder of the tree is watched, and folders that appear later (created or moved in) are added as they
// appear, so their files report too. A file reports when data is read from it and when it is closed after
// being opened for reading, so a read that returns nothing (an emptied file) reports as well; writes do not.
// Reads are hints, not a ledger: a read in a new folder before the watcher has added it, and reads lost
// when the kernel's queue overflows, go unreported. A read through a link is the link target's, reported only
// when the target lies in the tree; that is why what appears in the tree is reported too (Placed), and a
// folder placed is reported only once it is watched, so that nothing put into it escapes both its report and
// its watch. After an overflow the watches stand as they were; only folders whose listing changed since the
// watcher last listed them are listed again, and reported as Placed, so the watcher's own listings never keep
// the queue full. Only files report reads: reading a folder is listing it, which the watcher itself does as
// folders appear.
class ChangeWatcher {
public:
    using ChangedHandler = std::function<void(const ChangeReport&)>;

    explicit ChangeWatcher(std::filesystem::path folder);

    // Switches reporting off and waits for a report that is running on the watcher's thread, so the handler
    // never outlives the object; when called from the handler itself it returns at once.
    ~ChangeWatcher();
    ChangeWatcher(const ChangeWatcher&) = delete;
    ChangeWatcher& operator=(const ChangeWatcher&) = delete;

    const std::filesystem::path& Folder() const { return folder_; }

    // Reports run one at a time on the watcher's own thread. Exceptions from the handler are dropped.
    void SetChanged(ChangedHandler handler);

    // On: watches the tree as it stands before returning (a read after the return is reported) and starts
    // reporting. When the system's limit leaves no watch even for the folder itself, WatchLimitError and
    // reporting stays off; folders below it that the limit leaves unwatched go unreported, as lost reports
    // do, and are counted in UnwatchedFolders(). A folder that cannot be watched for another reason is
    // std::system_error. Off: no report starts after the return, a report already running is not waited
    // for, and reads made while off are never reported.
    void SetReporting(bool on);
    bool Reporting() const;

    // Folders of the tree that the system's limit left unwatched when reporting was last switched on.
    std::size_t UnwatchedFolders() const;

    // Test seam: every watcher created after this behaves as if the system allowed at most this many
    // watched folders per watcher (none: the system's own limit).
    static void LimitWatchedFoldersForTesting(std::optional<std::size_t> limit);

private:
    struct Shared;
    struct Session;

    // The switching-off half of SetReporting, with mutex_ held. Only starting can fail, so the destructor
    // uses this half alone and cannot throw.
    void StopReporting();

    std::filesystem::path folder_;
    std::shared_ptr<Shared> shared_;
    std::size_t folderLimit_;
    std::shared_ptr<Session> session_;
    std::vector<std::pair<std::thread, std::shared_ptr<Session>>> threads_;
    std::size_t unwatched_ = 0;
    mutable std::mutex mutex_;
};

}  // namespace Platform
