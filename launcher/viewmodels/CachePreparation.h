// Bringing the cache up to date before the game starts: the package status, a disk check before anything is
// written, the install or update and the list of installed packages; a rebuild from nothing; and the guarded
// run of both that a normal start uses.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "services/IPackageManager.h"
#include "services/PackageInstallError.h"
#include "viewmodels/FileCheckStatus.h"

namespace Corvane::Fenwick {
class IDialogService;
class IFileSystemDiag;
class IMetadataHandler;
}  // namespace Corvane::Fenwick

namespace Corvane::Fenwick::ViewModels {

// What the preparation asks of the launcher around it.
struct CachePreparationHooks {
    // The file check of the cache folder given, against its catalog.
    std::function<FileCheckStatus(const std::string& cacheFolder)> CheckCache;
    // Compares what an install, update or rebuild landed with the cache's catalog; throws where they differ.
    std::function<void(const LandedFiles& landed)> CheckLanded;
    // Ends the launcher after a fatal disk check.
    std::function<void()> CloseApp;
    // True once the launcher is ending: a failure then is no error to report.
    std::function<bool()> IsClosing;
};

class CachePreparation {
public:
    // diagnostics is asked for the disk-check service only when something is to be written, as the lookup
    // it stands for would be.
    CachePreparation(std::shared_ptr<IPackageManager> packages, std::shared_ptr<IMetadataHandler> metadata,
                     std::shared_ptr<IDialogService> dialogs,
                     std::function<std::shared_ptr<IFileSystemDiag>()> diagnostics,
                     CachePreparationHooks hooks);

    // The package status, then, when the cache is not up to date, the disk check with its boxes and the
    // install or update. An update that fails on the cache's own state (an entry's name held by something of
    // another kind) in a folder bearing the launcher's mark is followed by a rebuild; any other failure, such
    // as a package that cannot be read, leaves cache and list as they were. Failures pass through. With
    // verification, what landed is compared with the catalog before the list vouches for it.
    void BuildCache();
    // Deletes the cache and installs every base package afresh into an empty list, compared with the catalog
    // as in BuildCache. Failures pass through.
    void RebuildCache();
    // BuildCache, then, with verify and an up-to-date cache, the catalog check and a rebuild when it fails.
    // Logs a failure, keeps its message for Failure() and never fails.
    void CachePrep(bool verify, const std::string& cacheFolder);

    // The answer of the last BuildCache; UpToDate before any.
    PackageStatus CacheStatus() const { return cacheStatus_; }
    // The message of CachePrep's failure; none when it succeeded.
    const std::optional<std::string>& Failure() const { return failure_; }

private:
    // The update, compared and recorded; when it fails on the shape of a cache of the launcher's own, the
    // rebuild instead.
    void UpdateOrRebuild();
    // Compares what landed with the catalog (when recorded), then writes the installed list. Files that
    // differ leave no list (and no cache) to vouch for them; a cache without a catalog keeps its list, so
    // the next start says so without installing again.
    void FinishInstall(const std::shared_ptr<LandedFiles>& landed);

    std::shared_ptr<IPackageManager> packages_;
    std::shared_ptr<IMetadataHandler> metadata_;
    std::shared_ptr<IDialogService> dialogs_;
    std::function<std::shared_ptr<IFileSystemDiag>()> diagnostics_;
    CachePreparationHooks hooks_;
    PackageStatus cacheStatus_ = PackageStatus::UpToDate;
    std::optional<std::string> failure_;
};

}  // namespace Corvane::Fenwick::ViewModels
