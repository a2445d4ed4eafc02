// Reports reads of the files and folders in a folder tree (their last-access changes), so a program can
// notice when something else touches files it has checked.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Platform {

struct ChangeReport {
    // The changed path relative to the watched folder, with the platform's separator.
    std::string Name;
    // The watched folder, as given, joined with Name.
    std::filesystem::path FullPath;
};

// Every folder of the tree is watched, and folders that appear later (created or moved in) are added as they
// appear, so their files report too. Reports are hints, not a ledger: a read in a new folder before the
// watcher has added it, and reads lost when the kernel's queue overflows, go unreported. Only files report:
// reading a folder is listing it, which the watcher itself does as folders appear.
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
    // reporting; a folder that cannot be watched is std::system_error. Off: no report starts after the
    // return, a report already running is not waited for, and reads made while off are never reported.
    void SetReporting(bool on);
    bool Reporting() const;

private:
    struct Shared;
    struct Session;

    std::filesystem::path folder_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<Session> session_;
    std::vector<std::pair<std::thread, std::shared_ptr<Session>>> threads_;
    mutable std::mutex mutex_;
};

}  // namespace Platform
