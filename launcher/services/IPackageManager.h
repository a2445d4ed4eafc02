// Keeps the cache of game data in step with the configuration's base packages.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "services/LandedFiles.h"

namespace Corvane::Fenwick {

enum class PackageStatus : int {
    // Every installed base package is configured with the same version.
    UpToDate = 0,
    // An installed base package is no longer configured, or is configured with another version.
    UpdateRequired = 1,
    // Nothing is installed, or the cache was deleted because the encryption flag changed.
    InstallRequired = 2,
};

// The operations block the calling thread until done; failures are thrown to the caller unchanged.
// InstallPackages, UpdateFromPackages and WriteInstalledPackageList need an installed list in memory, so
// CheckPackageStatus or LoadInstalledPackageManifest must have completed before them.
class IPackageManager {
public:
    virtual ~IPackageManager() = default;

    // Reloads the installed list and decides the status. Not only a question: when the list no longer vouches
    // for the cache (its encryption flag differs from the configuration's, or its data folder is gone, and
    // something is installed), it deletes the cache and empties the list, and the answer is InstallRequired.
    virtual PackageStatus CheckPackageStatus() = 0;

    // Reads InstalledPackagesList.json from the cache folder; no file (or a null document) gives an empty
    // list with the configuration's encryption flag.
    virtual void LoadInstalledPackageManifest() = 0;

    // Extracts every base package into the cache, in parallel, recording each one that finishes.
    virtual void InstallPackages() = 0;

    // Updates the cache from every base package, as many at once as there are processors to use, rewriting
    // only changed files.
    virtual void UpdateFromPackages() = 0;

    // Writes the installed list to InstalledPackagesList.json in the cache folder.
    virtual void WriteInstalledPackageList() = 0;

    // Deletes the cache folder with everything in it; nothing happens when there is none. A folder that the
    // launcher did not create loses only the launcher's own entries, and nothing at all when it holds
    // anything else. The installed list goes first, so a deletion cut short leaves nothing a start trusts.
    virtual void ClearCache() = 0;

    // Whether the cache folder bears the launcher's mark: a folder it made, and so may delete and rebuild
    // whole.
    virtual bool HasCacheMark() const = 0;
    // Deletes the temporary caches in the temporary folder that no running launcher or game holds any more:
    // those of launchers that were killed before they could delete their own.
    virtual void RemoveAbandonedTemporaryCaches() {}

    // Whether the launcher runs with an application-package identity.
    virtual bool IsPackagedApp() = 0;

    // Stops a running install or update at its next block, and every later one before it starts; they fail
    // with Platform::OperationCanceledError. For a launcher that is ending.
    virtual void Cancel() {}

    // Lets handler hear, on the install's threads, the name (relative to the cache's GameData folder, '/'
    // between folders) of each file that InstallPackages has just written whole, so that work on it can start
    // before the install ends. Not every implementation reports; the handler must be safe on any thread.
    // The handler is taken by value because implementations keep it; this one, which does not report, drops
    // it.
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    virtual void SetFileInstalled(std::function<void(const std::string& name)> /*handler*/) {}

    // Has every later install and update record into record each file it lands, with the digest of its
    // bytes and its package, so that the files can be compared with the catalog before anything trusts
    // them; none stops the recording (and the hashing it costs).
    virtual void RecordLandedFiles(std::shared_ptr<LandedFiles> record) = 0;
};

}  // namespace Corvane::Fenwick
