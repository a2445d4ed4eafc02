#include "viewmodels/LaunchSequence.h"

#include <future>
#include <iostream>

#include "common/FileCatalog.h"
#include "common/TesselManifest.h"
#include "core/ErrorText.h"
#include "core/IApplication.h"
#include "core/IDesktopLifetime.h"
#include "core/IDialogService.h"
#include "core/IUiDispatcher.h"
#include "core/ServiceLookup.h"
#include "packages/PackageUtilities.h"
#include "platform/NamedMutex.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "properties/AppResources.h"
#include "services/CatalogHints.h"
#include "services/CatalogMissingError.h"
#include "services/DamagedGameFilesError.h"
#include "services/IFileSystemDiag.h"
#include "services/IMetadataHandler.h"
#include "services/IPackageManager.h"
#include "services/LauncherFiles.h"
#include "services/PathRules.h"
#include "viewmodels/ErrorBox.h"
#include "viewmodels/RequiredSetting.h"

namespace Corvane::Fenwick::ViewModels {

using LarkspurCommon::SharedList;
using LarkspurCommon::TesselManifest;
using Properties::AppResources;

LaunchSequence::LaunchSequence(IStatusWindow& window, std::filesystem::path programFolder)
    : window_(window),
      programFolder_(std::move(programFolder)),
      catalogKeys_(std::make_shared<CatalogKeyHeadStart>(programFolder_.string())) {}

LaunchSequence::~LaunchSequence() {
    Wait();
    tamperGuard_.StopWatching();
}

void LaunchSequence::Begin(LaunchMode mode) {
    if (!thread_.joinable()) {
        mode_ = mode;
        thread_ = std::thread([this] { StartTask(); });
    }
}

void LaunchSequence::Wait() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void LaunchSequence::ReportError(const std::exception& error) {
    std::cout << FullErrorText(error) << std::endl;
}

void LaunchSequence::StartTask() {
    std::shared_ptr<IDialogService> dialogs;
    try {
        // Before the error handling begins: without a dialog service there is nothing to show an error with,
        // so the sequence ends here and the window stays open.
        dialogs = GetService<IDialogService>();
    } catch (const std::exception&) {
        return;
    }
    window_.SetMessageString(AppResources::LoadDataString());
    window_.SetIsStatusIndeterminate(true);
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

void LaunchSequence::DeriveCatalogKeyFromHint() {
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

void LaunchSequence::DeriveCatalogKeyWhenInstalled() {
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

void LaunchSequence::RunSequence(const std::shared_ptr<IDialogService>& dialogs) {
    const std::string configPath = PathRules::Join(programFolder_.string(), LauncherFiles::Configuration);
    if (!Platform::FileExists(configPath)) {
        ShowErrorBox(*dialogs, AppResources::ManifestMissingString());
        CloseApp();
        return;
    }
    metadata_ = GetService<IMetadataHandler>();
    DeriveCatalogKeyFromHint();
    const auto status = static_cast<IMetadataHandler::LoadResult>(metadata_->LoadManifest(configPath));

    window_.SetMessageString(AppResources::InitString());
    const auto manifest = metadata_->Manifest();
    const auto& gameName = RequiredSetting(manifest->BootInfo(), "BootInfo").GameName();
    if (!Tessel::Package::Core::IsBlank(gameName)) {
        window_.SetWindowTitle(*gameName);
    }
    // Only another version stops here: a file that vanished since it was found (Missing) leaves the empty
    // configuration that the handler holds, and the sequence goes on with it.
    if (status == IMetadataHandler::LoadResult::OtherVersion) {
        ShowErrorBox(*dialogs, AppResources::ManifestVersionMismatchString());
        CloseApp();
        return;
    }

    // The first request creates the package manager, which takes the configuration as it stands now.
    packages_ = GetService<IPackageManager>();
    // A window closed already ends at once whatever the package manager starts.
    lifetime_.WorkBegun([packages = packages_] { packages->Cancel(); });
    DeriveCatalogKeyWhenInstalled();
    cachePreparation_ = std::make_unique<CachePreparation>(
        packages_, metadata_, dialogs, [] { return GetService<IFileSystemDiag>(); },
        CachePreparationHooks{
            [this](const std::string& cacheFolder) { return CheckCacheIntegrity(cacheFolder); },
            [this](const LandedFiles& landed) { CheckLandedFiles(landed); }, [this] { CloseApp(); },
            [this] { return IsClosing(); }});

    instanceMutex_ = std::make_unique<Platform::NamedMutex>(gameName.value_or(std::string()));
    if (instanceMutex_->AlreadyExisted()) {
        ShowErrorBox(*dialogs, AppResources::AppAlreadyRunning());
        CloseApp();
        return;
    }
    // From here on this run holds the game's lock and so may have put a temporary cache on disk.
    tookInstanceLock_.store(true);

    switch (mode_) {
        case LaunchMode::Cleanup:
            packages_->ClearCache();
            CloseApp();
            return;
        case LaunchMode::Prebuild:
            window_.SetMessageString(AppResources::CheckUpdatesString());
            cachePreparation_->BuildCache();
            if (cachePreparation_->CacheStatus() != PackageStatus::UpToDate ||
                !metadata_->ShouldVerifyCache()) {
                CloseApp();
                return;
            }
            if (CheckCacheIntegrity(metadata_->GetCacheFolder()) != FileCheckStatus::Ok) {
                window_.SetMessageString(AppResources::RebuildCacheString());
                cachePreparation_->RebuildCache();
            }
            CloseApp();
            return;
        case LaunchMode::Rebuild:
            window_.SetMessageString(AppResources::RebuildCacheString());
            cachePreparation_->RebuildCache();
            CloseApp();
            return;
        case LaunchMode::Normal:
        case LaunchMode::QuickLoad:
            break;
    }
    StartGame(*dialogs, *manifest);
}

void LaunchSequence::StartGame(IDialogService& dialogs, const TesselManifest& manifest) {
    const auto& binFiles = manifest.BinFileList();
    const bool verify = metadata_->ShouldVerifyCache();
    const std::string cacheFolder = metadata_->GetCacheFolder();

    // The game-file check here, the cache preparation beside it; both finish before either result is read.
    auto preparation = std::async(std::launch::async, [this, verify, &cacheFolder] {
        cachePreparation_->CachePrep(verify, cacheFolder);
    });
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

    window_.SetMessageString(AppResources::InitString());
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
    // A close of the window that came first wins: no game starts behind a launcher that is ending.
    if (!lifetime_.StartGame([this] { gameSession_.Start(); })) {
        return;
    }
    // A mismatch found before the process existed had nothing to end; end the game now.
    if (tamperGuard_.TamperDetected()) {
        gameSession_.Kill();
    }
    window_.SetIsWindowVisible(false);
}

void LaunchSequence::GameProcess_Exited() {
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

void LaunchSequence::OnClosed() {
    const bool gameStarted = lifetime_.WindowClosed();
    Wait();
    // A game that runs keeps its data and its lock; one that has exited had both let go by CloseApp already.
    if (!gameStarted) {
        ReleaseInstanceLock();
        DeleteTemporaryCache();
    }
}

void LaunchSequence::ReleaseInstanceLock() {
    if (instanceMutex_) {
        // Closing the handle ends this process's hold on the name; ownership is not released first.
        instanceMutex_->Close();
    }
}

void LaunchSequence::CloseApp() {
    lifetime_.Close([this] {
        // The game may be started again the moment this run is done with it. A temporary cache is this run's
        // alone (a later run makes its own, and leaves this one to the sweep of abandoned caches only once
        // this run's claim on it has gone), so the lock goes before the deletion, which a large cache makes
        // long.
        ReleaseInstanceLock();
        // Every end of the run passes here, save a closed window (OnClosed); a temporary cache is of no use
        // to any later run, and a full temporary disk would block every later start.
        DeleteTemporaryCache();
        IApplication* application = IApplication::Current();
        if (application == nullptr) {
            return;
        }
        if (IDesktopLifetime* lifetime = application->DesktopLifetime()) {
            application->UiDispatcher().Invoke([lifetime] { lifetime->Shutdown(0); });
        }
    });
}

void LaunchSequence::OnTerminationRequested(int signal) {
    // Decided under the lock that the game's start takes, so a game cannot start behind this decision.
    if (lifetime_.EndRequested()) {
        if (const auto game = gameSession_.Process()) {
            game->Signal(signal);
        }
        return;
    }
    IApplication* application = IApplication::Current();
    if (application == nullptr) {
        return;
    }
    if (IDesktopLifetime* lifetime = application->DesktopLifetime()) {
        lifetime->Shutdown(128 + signal);
    }
}

void LaunchSequence::DeleteTemporaryCache() {
    if (!tookInstanceLock_.load() || !packages_ || !metadata_) {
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

FileCheckStatus LaunchSequence::CheckGameFiles(const SharedList<TesselManifest::FileEntry>& list) {
    return integrityChecks_.CheckGameFiles(list);
}

std::string LaunchSequence::CatalogPath(const std::string& cacheFolder) {
    return PathRules::Join(cacheFolder, LauncherFiles::GameDataFolder, LauncherFiles::Catalog);
}

std::shared_ptr<LarkspurCommon::FileCatalog> LaunchSequence::LoadCacheCatalog(
    const std::string& cacheFolder) {
    // The packages bring the catalog, and it was compared with them when they landed: a cache without it
    // is not mended by installing the same packages again, so it is never a reason to rebuild.
    const std::string catalogPath = CatalogPath(cacheFolder);
    if (!Platform::FileExists(catalogPath)) {
        throw CatalogMissingError(PathRules::Join(cacheFolder, LauncherFiles::GameDataFolder));
    }
    return catalogKeys_->Load(catalogPath);
}

FileCheckStatus LaunchSequence::CheckCacheIntegrity(const std::string& cacheFolder) {
    // Stored before it is checked, so a catalog without entries or without a list is kept as well.
    auto catalog = LoadCacheCatalog(cacheFolder);
    cacheCatalog_ = catalog;
    return integrityChecks_.CheckCache(*catalog, cacheFolder);
}

void LaunchSequence::CheckLandedFiles(const LandedFiles& landed) {
    const std::string cacheFolder = metadata_->GetCacheFolder();
    auto catalog = LoadCacheCatalog(cacheFolder);
    cacheCatalog_ = catalog;
    const auto statuses = integrityChecks_.CheckLanded(*catalog, cacheFolder, landed);
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        if (statuses[i] == FileCheckStatus::Ok) {
            continue;
        }
        const std::string file = *(*catalog->Catalog())[i]->FileName();
        const auto found = landed.Find(PathRules::NameBeneath(file).value_or(file));
        throw found ? DamagedGameFilesError::Differs(found->PackagePath, file)
                    : DamagedGameFilesError::NotInPackages(file);
    }
}

void LaunchSequence::LaunchWatcher(const std::string& cacheFolder) {
    if (!cacheCatalog_) {
        cacheCatalog_ = LoadCacheCatalog(cacheFolder);
    }
    tamperGuard_.Watch(cacheFolder, cacheCatalog_);
}

ProcessStartInfo LaunchSequence::BuildGameStartInfo(const std::string& executable) const {
    return GameCommandLine(metadata_, packages_, programFolder_, mode_).BuildGameStartInfo(executable);
}

}  // namespace Corvane::Fenwick::ViewModels
