// The launch sequence: from the loaded window to a running game or, through a maintenance mode, to shutdown;
// and the end of the launcher when the game exits. It owns the collaborators that do the work: the cache
// preparation (CachePreparation), the file checks (IntegrityChecks), the watch over the cache (TamperGuard),
// the game's command line (GameCommandLine) and the game's process (GameSession). Where the launcher stands
// between start and end is LaunchLifetime's to say.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/TesselManifest.h"
#include "services/IPackageManager.h"
#include "viewmodels/CachePreparation.h"
#include "viewmodels/CatalogKeyHeadStart.h"
#include "viewmodels/FileCheckStatus.h"
#include "viewmodels/GameCommandLine.h"
#include "viewmodels/GameSession.h"
#include "viewmodels/IStatusWindow.h"
#include "viewmodels/IntegrityChecks.h"
#include "viewmodels/LaunchLifetime.h"
#include "viewmodels/LaunchMode.h"
#include "viewmodels/TamperGuard.h"

namespace Corvane::LarkspurCommon {
class FileCatalog;
}

namespace Platform {
class NamedMutex;
}

namespace Corvane::Fenwick {
class IDialogService;
class IMetadataHandler;
}  // namespace Corvane::Fenwick

namespace Corvane::Fenwick::ViewModels {

class LaunchSequence {
public:
    // window shows the sequence's progress and must outlive it; programFolder holds the game.
    LaunchSequence(IStatusWindow& window, std::filesystem::path programFolder);
    // Waits for the sequence's thread and ends the watch over the cache.
    ~LaunchSequence();
    LaunchSequence(const LaunchSequence&) = delete;
    LaunchSequence& operator=(const LaunchSequence&) = delete;

    // Starts StartTask for mode on a thread of its own; later calls do nothing.
    void Begin(LaunchMode mode);
    // Waits until the thread that Begin started has ended; at once when none was started.
    void Wait();
    // Normal until Begin.
    LaunchMode Mode() const { return mode_; }

    // The sequence itself. Blocks until it ends: with a running game, or after CloseApp.
    void StartTask();
    // Closes the single-instance mutex's handle, then deletes a temporary cache, and has the UI thread shut
    // the launcher down with exit code 0, returning once that has run. Later calls do nothing.
    void CloseApp();
    // The UI loop has ended: no game starts after it, the cache work stops, the sequence is waited for, and
    // unless a game was started the single-instance mutex's handle is closed and a temporary cache deleted.
    void OnClosed();
    // A request to end from outside: passed on to a game that was started; before that, no game starts any
    // more and the UI loop ends with 128 + signal.
    void OnTerminationRequested(int signal);
    bool IsClosing() const { return lifetime_.IsClosing(); }

    FileCheckStatus CheckGameFiles(
        const LarkspurCommon::SharedList<LarkspurCommon::TesselManifest::FileEntry>& list);
    // Loads the cache's catalog into CacheCatalog, one without entries or without a list too, and checks the
    // cache against it. A cache without its catalog file is CatalogMissingError, and nothing is loaded.
    FileCheckStatus CheckCacheIntegrity(const std::string& cacheFolder);
    // Compares what the packages just landed in the cache with its catalog, loaded into CacheCatalog, before
    // anything trusts the files: DamagedGameFilesError names the first file in catalog order that no package
    // brought or whose bytes differ, CatalogMissingError a cache without its catalog.
    void CheckLandedFiles(const LandedFiles& landed);
    ProcessStartInfo BuildGameStartInfo(const std::string& executable) const;

    const std::shared_ptr<IMetadataHandler>& Metadata() const { return metadata_; }
    const std::shared_ptr<IPackageManager>& Packages() const { return packages_; }
    const std::shared_ptr<LarkspurCommon::FileCatalog>& CacheCatalog() const { return cacheCatalog_; }
    TamperGuard& CacheWatcher() { return tamperGuard_; }
    const TamperGuard& CacheWatcher() const { return tamperGuard_; }
    const std::optional<ProcessStartInfo>& GameStartInfo() const { return gameSession_.StartInfo(); }

private:
    // Ends the launcher when the game has exited: stops the cache watcher's reports, then CloseApp.
    void GameProcess_Exited();
    // Arms the watch over the cache, judged against CacheCatalog (loaded first when none is held).
    void LaunchWatcher(const std::string& cacheFolder);
    // Steps of StartTask from the configuration on; every failure escapes to StartTask's handler.
    void RunSequence(const std::shared_ptr<IDialogService>& dialogs);
    // The normal start: file check beside cache preparation, then the game.
    void StartGame(IDialogService& dialogs, const LarkspurCommon::TesselManifest& manifest);
    static void ReportError(const std::exception& error);
    // Deletes a temporary cache that this run may have made; failures are written out, never thrown.
    void DeleteTemporaryCache();
    // Lets another launcher of the game start: closes the single-instance mutex's handle, if there is one.
    void ReleaseInstanceLock();

    // Sets the catalog's key deriving before the catalog is read: beside the configuration's read from the
    // salt an earlier run remembered, and as soon as an install has written the catalog.
    void DeriveCatalogKeyFromHint();
    void DeriveCatalogKeyWhenInstalled();
    // The catalog of a cache folder: GameData/FileCatalog.lkfc beneath it.
    static std::string CatalogPath(const std::string& cacheFolder);
    // Reads the catalog of cacheFolder; the same CatalogMissingError wherever a cache has none.
    std::shared_ptr<LarkspurCommon::FileCatalog> LoadCacheCatalog(const std::string& cacheFolder);

    IStatusWindow& window_;
    const std::filesystem::path programFolder_;
    LaunchMode mode_ = LaunchMode::Normal;
    std::shared_ptr<IMetadataHandler> metadata_;
    std::shared_ptr<IPackageManager> packages_;
    // A cache file it finds sound is not hashed again by the watch while it stays as it was.
    IntegrityChecks integrityChecks_{
        programFolder_, [this](const LarkspurCommon::TesselManifest::FileEntry& entry,
                               const Platform::FileStamp& stamp) { tamperGuard_.Trust(entry, stamp); }};
    // Made once the package manager is there.
    std::unique_ptr<CachePreparation> cachePreparation_;
    std::shared_ptr<LarkspurCommon::FileCatalog> cacheCatalog_;
    // Derives the catalog's key ahead of its read. Shared with the package manager's report of installed
    // files, which may outlive this object.
    std::shared_ptr<CatalogKeyHeadStart> catalogKeys_;
    std::unique_ptr<Platform::NamedMutex> instanceMutex_;
    // True once this run has taken the single-instance lock, and so may have put a temporary cache on disk:
    // only then is a temporary cache its own to delete. It stays true when the lock goes before the deletion.
    std::atomic<bool> tookInstanceLock_{false};
    LaunchLifetime lifetime_;
    // The sequence's thread; joined when the sequence goes, so it never outlives the object.
    std::thread thread_;
    // Declared last so they go first: each waits for a report of its own that is running (a change to the
    // cache, the game's exit), which uses the members above. The change reports end the game and the game's
    // exit stops the watch, so the destructor ends the watch before the session goes.
    TamperGuard tamperGuard_{[this] { gameSession_.Kill(); }};
    GameSession gameSession_{[this] { GameProcess_Exited(); }};
};

}  // namespace Corvane::Fenwick::ViewModels
