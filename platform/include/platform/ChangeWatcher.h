// Reports reads of the files and folders in a folder tree (their last-access changes), so a program can
// notice when something else touches files it has checked.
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

struct ChangeReport {
    // The changed path relative to the watched folder, with the platform's separator.
    std::string Name;
    // The watched folder, as given, joined with Name.
    std::filesystem::path FullPath;
};

// The system's limit of watches (or of watchers) was reached: the watcher cannot report at all.
class WatchLimitError : public ExplainedSystemError {
public:
    using ExplainedSystemError::ExplainedSystemError;
};

// Every folder of the tree is watched, and folders that appear later (created or moved in) are added as they
// appear, so their files report too. A file reports when data is read from it and when it is closed after
// being opened for reading, so a read that returns nothing (an emptied file) reports as well; writes do not.
// Reports are hints, not a ledger: a read in a new folder before the watcher has added it, and reads lost
// when the kernel's queue overflows, go unreported. After an overflow the watches stand as they were; only
// folders whose listing changed since the watcher last listed them are listed again, so the watcher's own
// listings never keep the queue full. Only files report: reading a folder is listing it, which the watcher
// itself does as folders appear.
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
