// The launch sequence: from the loaded window to a running game or, through a maintenance mode, to shutdown;
// and the end of the launcher when the game exits.
#include <future>
#include <iostream>

#include "common/TesselManifest.h"
#include "core/ErrorText.h"
#include "core/IDialogService.h"
#include "core/ServiceLookup.h"
#include "packages/PackageUtilities.h"
#include "platform/NamedMutex.h"
#include "platform/Paths.h"
#include "services/CatalogHints.h"
#include "services/IFileSystemDiag.h"
#include "services/IMetadataHandler.h"
#include "services/IPackageManager.h"
#include "services/LauncherFiles.h"
#include "services/PathRules.h"
#include "strings/AppResources.h"
#include "viewmodels/ErrorBox.h"
#include "viewmodels/MainWindowViewModel.h"
#include "viewmodels/RequiredSetting.h"

namespace Corvane::Fenwick::ViewModels {

using LarkspurCommon::TesselManifest;
using Properties::AppResources;

LaunchMode MainWindowViewModel::ParseLaunchMode(const std::vector<std::string>& commandLine) {
    LaunchMode mode = LaunchMode::Normal;
    for (const auto& argument : commandLine) {
        if (argument == "--qload") {
            mode = LaunchMode::QuickLoad;
        } else if (argument == "--rebuild") {
            mode = LaunchMode::Rebuild;
        } else if (argument == "--prebuild") {
            mode = LaunchMode::Prebuild;
        } else if (argument == "--cleanup") {
            mode = LaunchMode::Cleanup;
        } else {
            mode = LaunchMode::Normal;
        }
    }
    return mode;
}

void MainWindowViewModel::OnViewLoaded() {
    mode_ = ParseLaunchMode(commandLine_);
    if (SplashImage()) {
        SetWindowDecoration(WindowDecorations::None);
        SetTransparencyLevels(std::make_shared<std::vector<WindowTransparencyLevel>>(
            std::vector{WindowTransparencyLevel::None}));
    } else {
        SetShowSplashImage(false);
        SetStackVAlignment(VerticalAlignment::Center);
    }
    if (!sequence_.joinable()) {
        sequence_ = std::thread([this] { StartTask(); });
    }
}

void MainWindowViewModel::WaitForSequence() {
    if (sequence_.joinable()) {
        sequence_.join();
    }
}

void MainWindowViewModel::ReportError(const std::exception& error) {
    std::cout << FullErrorText(error) << std::endl;
}

void MainWindowViewModel::StartTask() {
    std::shared_ptr<IDialogService> dialogs;
    try {
        // Before the error handling begins: without a dialog service there is nothing to show an error with,
        // so the sequence ends here and the window stays open.
        dialogs = GetService<IDialogService>();
    } catch (const std::exception&) {
        return;
    }
    SetMessageString(AppResources::LoadDataString());
    SetIsStatusIndeterminate(true);
    try {
        RunSequence(dialogs);
    } catch (const std::exception& error) {
        ReportError(error);
        try {
            ShowErrorBox(*dialogs, PlayerErrorText(error));
        } catch (const std::exception&) {
            // The last box failed in turn: the sequence ends with that failure and the launcher is not
            // closed. Standard output carries only the error that the box was meant to show.
            return;
        }
        CloseApp();
    }
}

void MainWindowViewModel::DeriveCatalogKeyFromHint() {
    // Only the normal start and the prebuild read the catalog: elsewhere the derivation would only take time
    // from other work.
    const bool readsCatalog =
        mode_ == LaunchMode::Normal || mode_ == LaunchMode::QuickLoad || mode_ == LaunchMode::Prebuild;
    std::shared_ptr<CatalogHints> hints;
    try {
        hints = GetService<CatalogHints>();
    } catch (const ServiceMissingError&) {
        // Nowhere to remember anything (no cache folder for this user): every read derives its own key.
    }
    catalogKeys_->UseHints(std::move(hints), readsCatalog);
}

void MainWindowViewModel::DeriveCatalogKeyWhenInstalled() {
    // Only a head start is at stake: whatever goes wrong here, the catalog's read derives its key itself.
    try {
        const std::string catalogPath = CatalogPath(metadata_->GetCacheFolder());
        packages_->SetFileInstalled(
            [keys = std::weak_ptr<CatalogKeyHeadStart>(catalogKeys_), catalogPath](const std::string& name) {
                if (name != LauncherFiles::Catalog) {
                    return;
                }
                if (const auto alive = keys.lock()) {
                    alive->StartFromFile(catalogPath);
                }
            });
    } catch (const std::exception&) {
    }
}

void MainWindowViewModel::RunSequence(const std::shared_ptr<IDialogService>& dialogs) {
    const std::string configPath =
        PathRules::Join(programFolder_.string(), IMetadataHandler::ConfigurationFileName);
    if (!Platform::FileExists(configPath)) {
        ShowErrorBox(*dialogs, AppResources::ManifestMissingString());
        CloseApp();
        return;
    }
    metadata_ = GetService<IMetadataHandler>();
    DeriveCatalogKeyFromHint();
    const auto status = static_cast<IMetadataHandler::LoadResult>(metadata_->LoadManifest(configPath));

    SetMessageString(AppResources::InitString());
    const auto manifest = metadata_->Manifest();
    const auto& gameName = RequiredSetting(manifest->BootInfo(), "BootInfo").GameName();
    if (!Tessel::Package::Core::IsBlank(gameName)) {
        SetWindowTitle(*gameName);
    }
    // Only another version stops here: a file that vanished since it was found (Missing) leaves the empty
    // configuration that the handler holds, and the sequence goes on with it.
    if (status == IMetadataHandler::LoadResult::OtherVersion) {
        ShowErrorBox(*dialogs, AppResources::ManifestVersionMismatchString());
        CloseApp();
        return;
    }

    // The first request creates the package manager, which takes the configuration as it stands now.
    auto packages = GetService<IPackageManager>();
    {
        const std::lock_guard lock(closeLock_);
        packages_ = packages;
        // The window was closed already: whatever the package manager starts ends at once.
        if (closing_.load()) {
            packages_->Cancel();
        }
    }
    DeriveCatalogKeyWhenInstalled();
    cachePreparation_ = std::make_unique<CachePreparation>(
        packages_, metadata_, dialogs, [] { return GetService<IFileSystemDiag>(); },
        CachePreparationHooks{
            [this](const std::string& cacheFolder) { return CheckCacheIntegrity(cacheFolder); },
            [this] { CloseApp(); }, [this] { return IsClosing(); }});

    instanceMutex_ = std::make_unique<Platform::NamedMutex>(gameName.value_or(std::string()));
    if (instanceMutex_->AlreadyExisted()) {
        ShowErrorBox(*dialogs, AppResources::AppAlreadyRunning());
        CloseApp();
        return;
    }
    // From here on this run holds the game's lock and so may have put a temporary cache on disk.
    ownsCache_.store(true);

    switch (mode_) {
        case LaunchMode::Cleanup:
            packages_->ClearCache();
            CloseApp();
            return;
        case LaunchMode::Prebuild:
            SetMessageString(AppResources::CheckUpdatesString());
            BuildCache();
            if (CacheStatus() != PackageStatus::UpToDate || !metadata_->ShouldVerifyCache()) {
                CloseApp();
                return;
            }
            if (CheckCacheIntegrity(metadata_->GetCacheFolder()) != FileCheckStatus::Ok) {
                SetMessageString(AppResources::RebuildCacheString());
                RebuildCache();
            }
            CloseApp();
            return;
        case LaunchMode::Rebuild:
            SetMessageString(AppResources::RebuildCacheString());
            RebuildCache();
            CloseApp();
            return;
        case LaunchMode::Normal:
        case LaunchMode::QuickLoad:
            break;
    }
    StartGame(*dialogs, *manifest);
}

void MainWindowViewModel::StartGame(IDialogService& dialogs, const TesselManifest& manifest) {
    const auto& binFiles = manifest.BinFileList();
    const bool verify = metadata_->ShouldVerifyCache();
    const std::string cacheFolder = metadata_->GetCacheFolder();

    // The game-file check here, the cache preparation beside it; both finish before either result is read.
    auto preparation =
        std::async(std::launch::async, [this, verify, &cacheFolder] { CachePrep(verify, cacheFolder); });
    FileCheckStatus result = FileCheckStatus::Ok;
    try {
        result = CheckGameFiles(binFiles);
    } catch (...) {
        preparation.wait();
        throw;
    }
    preparation.get();

    if (result != FileCheckStatus::Ok) {
        ShowErrorBox(dialogs, result == FileCheckStatus::Missing ? AppResources::MissingFileString()
                                                                 : AppResources::CorruptFileString());
        packages_->ClearCache();
        CloseApp();
        return;
    }
    // The cache preparation may have shut the launcher down (a fatal disk check), or the window may have been
    // closed, while the files were checked: the process is ending, and the game must not be started behind
    // it.
    if (IsClosing()) {
        return;
    }
    // A cache that could not be prepared is incomplete or unverified: the game would start on missing or
    // unchecked files, so the player learns why instead.
    if (const auto& failure = cachePreparation_->Failure()) {
        ShowErrorBox(dialogs, *failure);
        CloseApp();
        return;
    }

    SetMessageString(AppResources::InitString());
    const std::string executable = metadata_->GetGameExecutablePath();
    if (!Platform::FileExists(executable)) {
        ShowErrorBox(dialogs, AppResources::FenwickMissingString());
        CloseApp();
        return;
    }
    gameSession_.SetStartInfo(BuildGameStartInfo(executable));
    if (verify) {
        LaunchWatcher(cacheFolder);
    }
    gameSession_.CreateProcess();
    {
        // A close of the window that came first wins: no game starts behind a launcher that is ending.
        const std::lock_guard lock(closeLock_);
        if (closing_.load()) {
            return;
        }
        gameSession_.Start();
        gameStarted_ = true;
    }
    // A mismatch found before the process existed had nothing to end; end the game now.
    if (TamperDetected()) {
        gameSession_.Kill();
    }
    SetIsWindowVisible(false);
}

void MainWindowViewModel::GameProcess_Exited() {
    // Whatever fails here, the launcher must still close: the game is gone and nothing else would end it.
    try {
        if (metadata_->ShouldVerifyCache()) {
            tamperGuard_.StopReporting();
        }
    } catch (const std::exception& error) {
        ReportError(error);
    }
    // CloseApp deletes a temporary cache.
    CloseApp();
}

void MainWindowViewModel::OnClosed() {
    bool gameStarted = false;
    std::shared_ptr<IPackageManager> packages;
    {
        const std::lock_guard lock(closeLock_);
        closing_.store(true);
        gameStarted = gameStarted_;
        packages = packages_;
    }
    if (packages) {
        packages->Cancel();
    }
    WaitForSequence();
    // A game that runs keeps its data; one that has exited had its cache deleted by CloseApp already.
    if (!gameStarted) {
        DeleteTemporaryCache();
    }
}

void MainWindowViewModel::DeleteTemporaryCache() {
    if (!ownsCache_.load() || !packages_ || !metadata_) {
        return;
    }
    try {
        const auto& config = metadata_->Manifest()->Config();
        if (config && config->UseTemporaryCache()) {
            // The package manager's cache folder is this run's cache folder; its deletion refuses folders
            // that must never be deleted and does not follow links out of the tree.
            packages_->ClearCache();
        }
    } catch (const std::exception& error) {
        // A file the game left open, say: the launcher still ends.
        ReportError(error);
    }
}

}  // namespace Corvane::Fenwick::ViewModels
