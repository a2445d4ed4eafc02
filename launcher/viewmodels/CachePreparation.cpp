#include "viewmodels/CachePreparation.h"

#include <filesystem>
#include <future>
#include <iostream>

#include "common/TesselManifest.h"
#include "core/ErrorText.h"
#include "platform/Disk.h"
#include "platform/Paths.h"
#include "properties/AppResources.h"
#include "properties/CompositeFormat.h"
#include "services/CatalogMissingError.h"
#include "services/IFileSystemDiag.h"
#include "services/IMetadataHandler.h"
#include "viewmodels/ErrorBox.h"

namespace Corvane::Fenwick::ViewModels {

using Properties::AppResources;

namespace {

// A folder as a sentence names it: without trailing separators, so the full stop after it does not read as
// part of the path. The root itself stays "/".
std::string FolderInSentence(const std::string& folder) {
    return Platform::WithoutTrailingSeparators(folder);
}

// With verification, the package manager records what the packages land for as long as this lives; without
// it, nothing is recorded and nothing is hashed on the way.
class Landing {
public:
    Landing(IPackageManager& packages, bool verify)
        : packages_(packages), record_(verify ? std::make_shared<LandedFiles>() : nullptr) {
        packages_.RecordLandedFiles(record_);
    }
    ~Landing() { packages_.RecordLandedFiles(nullptr); }
    Landing(const Landing&) = delete;
    Landing& operator=(const Landing&) = delete;

    const std::shared_ptr<LandedFiles>& Record() const { return record_; }

private:
    IPackageManager& packages_;
    std::shared_ptr<LandedFiles> record_;
};

std::string MountPointOf(const std::string& folder) {
    try {
        return Platform::Disk::RootOf(folder).string();
    } catch (const std::filesystem::filesystem_error&) {
        return folder;  // a folder that cannot be examined is still the best name for what was checked
    }
}

}  // namespace

CachePreparation::CachePreparation(std::shared_ptr<IPackageManager> packages,
                                   std::shared_ptr<IMetadataHandler> metadata,
                                   std::shared_ptr<IDialogService> dialogs,
                                   std::function<std::shared_ptr<IFileSystemDiag>()> diagnostics,
                                   CachePreparationHooks hooks)
    : packages_(std::move(packages)),
      metadata_(std::move(metadata)),
      dialogs_(std::move(dialogs)),
      diagnostics_(std::move(diagnostics)),
      hooks_(std::move(hooks)) {}

void CachePreparation::BuildCache() {
    const auto& config = metadata_->Manifest()->Config();
    if (config && config->UseTemporaryCache()) {
        // Caches that killed launchers left in the temporary folder go first, so the disk check counts the
        // space they held.
        packages_->RemoveAbandonedTemporaryCaches();
    }
    cacheStatus_ = packages_->CheckPackageStatus();
    if (cacheStatus_ == PackageStatus::UpToDate) {
        return;
    }
    const auto diagnostics = diagnostics_();

    const std::string cacheRoot = metadata_->GetCacheRoot();
    const std::int64_t requiredMB = metadata_->Manifest()->RequiredSpaceMB();
    const auto result = static_cast<DiskCheckResult>(diagnostics->DiskCheck(cacheRoot, requiredMB));
    // The "drive" the check measured is the file system that holds the cache root; the boxes name its mount
    // point, so a full tmpfs is not reported as "/".
    const auto measuredDrive = [&cacheRoot] { return FolderInSentence(MountPointOf(cacheRoot)); };
    switch (result) {
        case DiskCheckResult::DriveNotFound:
            ShowErrorBox(*dialogs_, Format(AppResources::DriveNotFound(), measuredDrive()));
            hooks_.CloseApp();
            return;
        case DiskCheckResult::AccessDenied:
            ShowErrorBox(*dialogs_,
                         Format(AppResources::AccessDeniedErrorString(), FolderInSentence(cacheRoot)));
            break;
        case DiskCheckResult::NotEnoughSpace:
            ShowErrorBox(*dialogs_,
                         Format(AppResources::NotEnoughSpaceErrorString(), requiredMB, measuredDrive()));
            hooks_.CloseApp();
            return;
        case DiskCheckResult::Ok:
            break;
    }
    if (cacheStatus_ == PackageStatus::InstallRequired) {
        const Landing landing(*packages_, metadata_->ShouldVerifyCache());
        packages_->InstallPackages();
        FinishInstall(landing.Record());
    } else if (cacheStatus_ == PackageStatus::UpdateRequired) {
        UpdateOrRebuild();
    }
}

void CachePreparation::FinishInstall(const std::shared_ptr<LandedFiles>& landed) {
    if (landed) {
        try {
            hooks_.CheckLanded(*landed);
        } catch (const CatalogMissingError&) {
            // The packages were installed whole; they only lack the means to check them. The list keeps the
            // next start from installing them again only to find the same.
            packages_->WriteInstalledPackageList();
            throw;
        } catch (...) {
            // Bytes that differ from the catalog must never be played on, nor trusted by a later start: the
            // next start installs again, in case the packages have been mended since.
            packages_->ClearCache();
            throw;
        }
    }
    packages_->WriteInstalledPackageList();
}

void CachePreparation::UpdateOrRebuild() {
    std::optional<Landing> landing(std::in_place, *packages_, metadata_->ShouldVerifyCache());
    try {
        packages_->UpdateFromPackages();
    } catch (const PackageInstallError& error) {
        // An update can fail where an install would not: an entry whose name the cache holds with something
        // of another kind (a file that became a folder, or the other way round), and it would fail the same
        // way at every start. A cache of the launcher's own is rebuilt instead; only when that fails too does
        // the player hear of it. A package that cannot be read fails a rebuild just the same, and would cost
        // the player the cache of every other package: it leaves cache and list as they were.
        landing.reset();
        if (hooks_.IsClosing() || error.Reason() != PackageFailureReason::CacheShape ||
            !packages_->HasCacheMark()) {
            throw;
        }
        std::cout << "The game's data could not be updated, so its cache is rebuilt: " << FullErrorText(error)
                  << std::endl;
        RebuildCache();
        return;
    }
    FinishInstall(landing->Record());
}

void CachePreparation::RebuildCache() {
    std::async(std::launch::async, [this] { packages_->ClearCache(); }).get();
    // The list file went with the cache, so this starts an empty list with the configuration's flag.
    packages_->LoadInstalledPackageManifest();
    const Landing landing(*packages_, metadata_->ShouldVerifyCache());
    packages_->InstallPackages();
    FinishInstall(landing.Record());
}

void CachePreparation::CachePrep(bool verify, const std::string& cacheFolder) {
    try {
        BuildCache();
        if (verify && cacheStatus_ == PackageStatus::UpToDate) {
            if (hooks_.CheckCache(cacheFolder) != FileCheckStatus::Ok) {
                RebuildCache();
            }
        }
    } catch (const std::exception& error) {
        // An install stopped because the player closed the window is no error to report.
        if (hooks_.IsClosing()) {
            return;
        }
        std::cout << "CachePrep error: " << FullErrorText(error) << std::endl;
        failure_ = PlayerErrorText(error);
    }
}

}  // namespace Corvane::Fenwick::ViewModels
