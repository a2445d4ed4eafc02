// The watch over the cache while the game runs: a change watcher re-checks each cache file that the catalog
// lists when the system reports a read of it, and everything the catalog lists at or beneath a path where
// something was put or from where a folder went, and ends the game at the first file that no longer matches.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/TesselManifest.h"
#include "platform/FileStamp.h"

namespace Corvane::LarkspurCommon {
class FileCatalog;
}

namespace Platform {
class ChangeWatcher;
struct ChangeReport;
}  // namespace Platform

namespace Corvane::Fenwick::ViewModels {

class TamperGuard {
public:
    // endGame ends the game process with everything it started, and does nothing while there is none.
    explicit TamperGuard(std::function<void()> endGame);
    ~TamperGuard();
    TamperGuard(const TamperGuard&) = delete;
    TamperGuard& operator=(const TamperGuard&) = delete;

    // Arms the watcher over cacheFolder and switches its reports on; each report is judged by OnChanged
    // against catalog, which must not change while the watcher reports. A system without room for another
    // watched folder gets a line on standard output and no reports: the game still starts.
    void Watch(const std::string& cacheFolder, std::shared_ptr<LarkspurCommon::FileCatalog> catalog);

    // Judges one report: ends the game at a file of catalog whose content no longer matches its digest, or at
    // a .FileCatalog.lkfc lying directly in the cache folder. A read judges the file read; a path where
    // something was put, or from where a folder went, judges every file of catalog at or beneath it, and
    // anything there but a regular file beneath real folders of the cache, with its digest, ends the game.
    // Failures are written out, each text once, never thrown: nothing waits for a report.
    void OnChanged(const Platform::ChangeReport& change, const LarkspurCommon::FileCatalog* catalog);

    // Switches the reports off; handlers already running are not waited for. Nothing when not watching.
    void StopReporting();
    // Ends the watch, waiting for the handlers that run; no report starts afterwards.
    void StopWatching();

    // True from the first mismatch on; reports that follow are ignored.
    bool TamperDetected() const { return tamperDetected_.load(); }

    // The cache file of entry was found to match its digest this run (by the check of the cache or as it
    // was written) and had stamp then: a read of it is not hashed again while its stamp stays the same.
    void Trust(const LarkspurCommon::TesselManifest::FileEntry& entry, const Platform::FileStamp& stamp);

private:
    // Every read is reported, so finding a file's entry must not cost a walk of the catalog.
    struct CatalogIndex {
        // The list the index was built from, held so that no other list can take its place unnoticed.
        LarkspurCommon::SharedList<LarkspurCommon::TesselManifest::FileEntry> list;
        // A file's path below the cache folder, as the watcher names it, to the place of its entry.
        std::unordered_map<std::string, std::size_t> places;
        // The same, in the order of the paths, so that the files beneath a folder stand together; made when
        // first needed.
        std::vector<std::pair<std::string_view, std::size_t>> ordered;
    };
    struct Listed {
        std::string name;
        std::shared_ptr<LarkspurCommon::TesselManifest::FileEntry> entry;
    };

    // A catalog file's path below the cache folder, as the watcher names it; none for a name that leads to no
    // file of the cache.
    static std::optional<std::string> WatchedName(const LarkspurCommon::Text& fileName);
    // Builds index_ for list unless it is built for it already; indexLock_ held.
    void Index(const LarkspurCommon::SharedList<LarkspurCommon::TesselManifest::FileEntry>& list);
    // The entry that the cache check reads at name (relative to the cache folder); none for a file that no
    // entry of catalog stands for.
    std::shared_ptr<LarkspurCommon::TesselManifest::FileEntry> EntryFor(
        const std::string& name, const LarkspurCommon::FileCatalog& catalog);
    // The files of catalog at name or beneath it (every one for the empty name), with their entries.
    std::vector<Listed> EntriesAtOrBeneath(const std::string& name,
                                           const LarkspurCommon::FileCatalog& catalog);
    // Judges a report of something put at a path, or of a folder gone from it; true when the game must end.
    bool PlacedOrRemovedMismatches(const Platform::ChangeReport& change,
                                   const LarkspurCommon::FileCatalog& catalog);

    std::function<void()> endGame_;
    std::atomic<bool> tamperDetected_{false};
    // Guards verified_ and written_, which the handlers of overlapping reports share.
    std::mutex verifiedLock_;
    // Cache files whose digest matched, by their path below the cache folder as the watcher names it, with
    // the state of their content at that moment (see OnChanged).
    std::map<std::string, Platform::FileStamp> verified_;
    // The failures written out so far, each written once.
    std::set<std::string> written_;
    std::shared_ptr<LarkspurCommon::FileCatalog> catalog_;
    std::mutex indexLock_;
    CatalogIndex index_;
    // Orders the game's exit, which switches the reports off, against the end of the watch.
    std::mutex watcherLock_;
    std::unique_ptr<Platform::ChangeWatcher> watcher_;
};

}  // namespace Corvane::Fenwick::ViewModels
