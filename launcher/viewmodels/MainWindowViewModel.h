// The view model behind the status window: the window state and the launch sequence. Its members are defined
// in three files: the window state and splash assets, with the members that hand on to the collaborators
// (MainWindowViewModel.cpp), the launch sequence (LaunchSequence.cpp), and shutdown (Shutdown.cpp). The work
// is the collaborators': the cache preparation is CachePreparation's, the file checks IntegrityChecks', the
// watch over the cache TamperGuard's, the game's command line and newest save GameCommandLine's, and the
// game's process GameSession's.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "common/TesselManifest.h"
#include "core/IAssetLoader.h"
#include "core/IDialogService.h"
#include "core/IViewLoaded.h"
#include "core/WindowSettings.h"
#include "services/IPackageManager.h"
#include "viewmodels/CachePreparation.h"
#include "viewmodels/CatalogKeyHeadStart.h"
#include "viewmodels/FileCheckStatus.h"
#include "viewmodels/GameCommandLine.h"
#include "viewmodels/GameSession.h"
#include "viewmodels/IntegrityChecks.h"
#include "viewmodels/LaunchMode.h"
#include "viewmodels/TamperGuard.h"
#include "viewmodels/ViewModelBase.h"

namespace Corvane::LarkspurCommon {
class FileCatalog;
}

namespace Platform {
class NamedMutex;
class Process;
struct ChangeReport;
}  // namespace Platform

namespace Corvane::Fenwick {
class IMetadataHandler;
}

namespace Corvane::Fenwick::ViewModels {

class MainWindowViewModel : public ViewModelBase, public IViewLoaded {
public:
    using TransparencyLevelList = std::shared_ptr<std::vector<WindowTransparencyLevel>>;

    // programFolder holds BootAssets; commandLine is the process's command line with the program's path
    // first.
    MainWindowViewModel(std::shared_ptr<IAssetLoader> assets, std::filesystem::path programFolder,
                        std::vector<std::string> commandLine);
    ~MainWindowViewModel() override;

    // Observable window state. Setters may be called from any thread; they notify only on a real change.
    WindowDecorations WindowDecoration() const { return windowDecoration_; }
    void SetWindowDecoration(WindowDecorations value);
    const TransparencyLevelList& TransparencyLevels() const { return transparencyLevels_; }
    void SetTransparencyLevels(TransparencyLevelList value);
    const std::string& MessageString() const { return messageString_; }
    void SetMessageString(std::string value);
    bool IsStatusIndeterminate() const { return isStatusIndeterminate_; }
    void SetIsStatusIndeterminate(bool value);
    bool IsWindowVisible() const { return isWindowVisible_; }
    void SetIsWindowVisible(bool value);
    const std::string& WindowTitle() const { return windowTitle_; }
    void SetWindowTitle(std::string value);
    bool ShowSplashImage() const { return showSplashImage_; }
    void SetShowSplashImage(bool value);
    VerticalAlignment StackVAlignment() const { return stackVAlignment_; }
    void SetStackVAlignment(VerticalAlignment value);

    // Set once by the constructor.
    const std::shared_ptr<Bitmap>& SplashImage() const { return splashImage_; }
    const std::shared_ptr<WindowIcon>& SplashIcon() const { return splashIcon_; }

    LaunchMode Mode() const { return mode_; }

    // Runs on the UI thread once the window has loaded: reads the launch mode, picks the window's look and
    // starts the launch sequence on a thread of its own.
    void OnViewLoaded() override;

    // Waits until the launch sequence that OnViewLoaded started has ended; at once when none was started. The
    // program never waits for it; tests do.
    void WaitForSequence();

    // The launch sequence; OnViewLoaded runs it on a thread of its own. Blocks until the sequence ends: with
    // a running game, or after CloseApp.
    void StartTask();

    // The launch mode given by a command line: each argument sets it, so the last one decides.
    static LaunchMode ParseLaunchMode(const std::vector<std::string>& commandLine);

    // Ends the launcher when the game has exited: stops the cache watcher, deletes a temporary cache, closes.
    void GameProcess_Exited();

    // Runs on the UI thread once the UI loop has ended, whatever ended it (CloseApp, or the player closing
    // the window): no game starts after it, the cache work in progress stops, the launch sequence is waited
    // for, and a temporary cache is deleted unless the game runs.
    void OnClosed();

    // A request to end the launcher from outside (signal, on the UI thread). While the game runs it is passed
    // on to the game, whose exit then ends the launcher as always; before that, no game starts any more and
    // the UI loop ends with 128 + signal, after which OnClosed stops the cache work and deletes a temporary
    // cache.
    void OnTerminationRequested(int signal);

    // Cache preparation. BuildCache and RebuildCache let failures through; CachePrep logs them, keeps the
    // message for the launch sequence's box, and never fails.
    void BuildCache();
    void RebuildCache();
    void CachePrep(bool verify, const std::string& cacheFolder);
    // UpToDate until the first BuildCache.
    PackageStatus CacheStatus() const;

    // Integrity checks: one FileCheckStatus per entry in list order, the game's files under the program
    // folder, the catalog's under baseFolder.
    std::vector<FileCheckStatus> CheckFileIntegrity(
        const LarkspurCommon::SharedList<LarkspurCommon::TesselManifest::FileEntry>& list,
        std::stop_token token = {});
    std::vector<FileCheckStatus> CheckFileIntegrity(const LarkspurCommon::FileCatalog& catalog,
                                                    const std::string& baseFolder,
                                                    std::stop_token token = {});
    // The first status that is not Ok in list order; Ok for none.
    static FileCheckStatus ReduceStatus(const std::vector<FileCheckStatus>& statuses);
    FileCheckStatus CheckGameFiles(
        const LarkspurCommon::SharedList<LarkspurCommon::TesselManifest::FileEntry>& list);
    // Loads the cache's catalog into CacheCatalog, an empty one too, and checks the cache against it.
    FileCheckStatus CheckCacheIntegrity(const std::string& cacheFolder);
    // The watch over the cache while the game runs, judged against CacheCatalog (loaded first when none is
    // held).
    void LaunchWatcher(const std::string& cacheFolder);
    void OnChanged(const Platform::ChangeReport& change);

    // The game's start information and argument string, and the newest save slot (-1 none, 0 the autosave),
    // as GameCommandLine gives them for the configuration and launch mode of this run.
    ProcessStartInfo BuildGameStartInfo(const std::string& executable);
    int GetLatestSave();

    const std::shared_ptr<IMetadataHandler>& Metadata() const { return metadata_; }
    const std::shared_ptr<IPackageManager>& Packages() const { return packages_; }
    const std::shared_ptr<LarkspurCommon::FileCatalog>& CacheCatalog() const { return cacheCatalog_; }
    const std::optional<ProcessStartInfo>& GameStartInfo() const { return gameSession_.StartInfo(); }
    std::shared_ptr<Platform::Process> GameProcess() const { return gameSession_.Process(); }
    bool TamperDetected() const { return tamperGuard_.TamperDetected(); }
    const std::filesystem::path& ProgramFolder() const { return programFolder_; }

    // Closes the single-instance mutex's handle and has the UI thread shut the launcher down with exit code
    // 0, returning once that has run. Later calls do nothing.
    void CloseApp();
    // True once CloseApp has been called.
    bool IsClosing() const { return closing_.load(); }

    static const PropertyChangingEventArgs WindowDecorationChanging, TransparencyLevelsChanging,
        MessageStringChanging, IsStatusIndeterminateChanging, IsWindowVisibleChanging, WindowTitleChanging,
        ShowSplashImageChanging, StackVAlignmentChanging;
    static const PropertyChangedEventArgs WindowDecorationChanged, TransparencyLevelsChanged,
        MessageStringChanged, IsStatusIndeterminateChanged, IsWindowVisibleChanged, WindowTitleChanged,
        ShowSplashImageChanged, StackVAlignmentChanged;

private:
    std::shared_ptr<Bitmap> LoadSplashImage();
    GameCommandLine CommandLine() const;

    // Steps of StartTask from the configuration on; every failure escapes to StartTask's handler.
    void RunSequence(const std::shared_ptr<IDialogService>& dialogs);
    // The normal start: file check beside cache preparation, then the game.
    void StartGame(IDialogService& dialogs, const LarkspurCommon::TesselManifest& manifest);
    static void ReportError(const std::exception& error);
    // Deletes a temporary cache that this run may have made; failures are written out, never thrown.
    void DeleteTemporaryCache();

    // Sets the catalog's key deriving before the catalog is read: beside the configuration's read from the
    // salt an earlier run remembered, and as soon as an install has written the catalog.
    void DeriveCatalogKeyFromHint();
    void DeriveCatalogKeyWhenInstalled();
    // The catalog of a cache folder: GameData/FileCatalog.lkfc beneath it.
    static std::string CatalogPath(const std::string& cacheFolder);

    std::shared_ptr<WindowIcon> LoadSplashIcon();

    std::shared_ptr<IAssetLoader> assets_;
    std::filesystem::path programFolder_;
    std::vector<std::string> commandLine_;

    WindowDecorations windowDecoration_;
    TransparencyLevelList transparencyLevels_;
    std::string messageString_;
    bool isStatusIndeterminate_ = false;
    bool isWindowVisible_;
    std::string windowTitle_;
    std::shared_ptr<Bitmap> splashImage_;
    std::shared_ptr<WindowIcon> splashIcon_;
    bool showSplashImage_;
    VerticalAlignment stackVAlignment_;

    LaunchMode mode_ = LaunchMode::Normal;
    std::shared_ptr<IMetadataHandler> metadata_;
    std::shared_ptr<IPackageManager> packages_;
    IntegrityChecks integrityChecks_{programFolder_};
    // Made once the package manager is there.
    std::unique_ptr<CachePreparation> cachePreparation_;
    std::shared_ptr<LarkspurCommon::FileCatalog> cacheCatalog_;
    // Derives the catalog's key ahead of its read. Shared with the package manager's report of installed
    // files, which may outlive this object.
    std::shared_ptr<CatalogKeyHeadStart> catalogKeys_;
    std::unique_ptr<Platform::NamedMutex> instanceMutex_;

    std::once_flag closeOnce_;
    std::atomic<bool> closing_{false};
    // True once this run holds the single-instance lock: only then is a temporary cache its own to delete.
    std::atomic<bool> ownsCache_{false};
    // Orders the window's closing against the game's start and the package manager's arrival.
    std::mutex closeLock_;
    bool gameStarted_ = false;
    // The launch sequence's thread; joined when the view model goes, so it never outlives the object.
    std::thread sequence_;
    // Declared last so they go first: each waits for a report of its own that is running (a change to the
    // cache, the game's exit), which uses the members above. The change reports end the game and the game's
    // exit stops the watch, so the destructor ends the watch before the session goes.
    TamperGuard tamperGuard_{[this] { gameSession_.Kill(); }};
    GameSession gameSession_{[this] { GameProcess_Exited(); }};
};

}  // namespace Corvane::Fenwick::ViewModels
