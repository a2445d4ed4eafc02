#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "common/Package.h"
#include "common/TesselManifest.h"
#include "common/VersionList.h"
#include "packages/PackageKeys.h"
#include "platform/Explained.h"
#include "platform/KnownFolders.h"
#include "services/CacheFolder.h"
#include "services/IMetadataHandler.h"
#include "services/IPackageManager.h"
#include "services/LauncherFiles.h"
#include "services/PackageInstallError.h"

namespace Corvane::Fenwick {

// A package list that cannot be compared or searched: a package without an id, or two configured packages
// sharing one.
class PackageListError : public std::runtime_error, public Platform::Explained {
public:
    static PackageListError ConfiguredWithoutId();
    static PackageListError InstalledWithoutId(const std::string& listFile);
    static PackageListError DuplicateId(const std::string& id);

private:
    PackageListError(const std::string& what, std::string messageId, std::vector<std::string> arguments)
        : std::runtime_error(what), Platform::Explained(std::move(messageId), std::move(arguments)) {}
};

class PackageManager final : public IPackageManager {
public:
    // Takes the configuration's package catalog and the cache folder as they stand now. folders gives the
    // program folder (where package paths start) and the folders that ClearCache must never delete; tests
    // substitute their own.
    explicit PackageManager(
        std::shared_ptr<IMetadataHandler> metadata,
        std::shared_ptr<const Platform::KnownFolders> folders = Platform::KnownFolders::System());

    PackageStatus CheckPackageStatus() override;
    void LoadInstalledPackageManifest() override;
    void InstallPackages() override;
    void UpdateFromPackages() override;
    void WriteInstalledPackageList() override;
    void ClearCache() override;
    bool HasCacheMark() const override;
    void RemoveAbandonedTemporaryCaches() override;
    bool IsPackagedApp() override;
    void SetFileInstalled(std::function<void(const std::string& name)> handler) override;
    void RecordLandedFiles(std::shared_ptr<LandedFiles> record) override { landed_ = std::move(record); }
    void Cancel() override;
    // Hears, on the updating thread, each update from a package as it begins, with how many updates run
    // then, this one included: how the bound on updates at once shows itself. Set before an update starts.
    void SetUpdateBegun(std::function<void(int running)> handler) { updateBegun_ = std::move(handler); }

    // 1 when an installed base package is not configured or is configured with another version, else 0.
    int CompareVersionInfo() const;
    // The package file: the program folder joined with the package's configured location.
    std::string GetPackagePath(const LarkspurCommon::Package& package) const;
    // Extracts one package file into the cache's GameData folder.
    void ExtractPackage(const std::string& packagePath);
    // The same, taking the package key from keys, which the packages of one install share.
    void ExtractPackage(const std::string& packagePath, Tessel::Package::Core::PackageKeys& keys);
    // Updates the cache's GameData folder from one package file, then copies the configured version of the
    // package with that id (compared without regard to case) to its installed entry.
    void UpdateDataFromArchive(const std::string& packagePath, const LarkspurCommon::Text& packageId);
    void UpdateDataFromArchive(const std::string& packagePath, const LarkspurCommon::Text& packageId,
                               Tessel::Package::Core::PackageKeys& keys);

    // The error, and its sentence, for a package file that could not be installed or updated (action:
    // "installed" or "updated") because of cause.
    PackageInstallError PackageFailure(const std::string& packagePath, const char* action,
                                       const std::exception& cause) const;

    const std::shared_ptr<IMetadataHandler>& Metadata() const { return metadata_; }
    const std::shared_ptr<LarkspurCommon::VersionList>& InstalledPackages() const {
        return installedPackages_;
    }
    const std::string& CachePath() const { return cacheFolder_.Path(); }
    const std::shared_ptr<LarkspurCommon::TesselManifest::PackageCatalog>& PackageList() const {
        return packageList_;
    }

private:
    const LarkspurCommon::TesselManifest::PackageCatalog& Catalog() const;
    // Whether the installed list in memory vouches for the cache's files at all: the same encryption setting
    // as the configuration's, and the data folder still there. Only asks.
    bool ListVouchesForCache() const;
    // Deletes a cache the list no longer vouches for and empties the list in memory, taking the
    // configuration's encryption setting: the install that follows starts from nothing.
    void DiscardUntrustedCache();
    std::shared_ptr<LarkspurCommon::VersionList> NewInstalledList() const;
    // The installed list's file and the game's data folder, in the cache folder.
    std::string InstalledListPath() const;
    std::string GameDataPath() const;
    // Removes the temporary files that an interrupted extraction left in the cache's GameData folder.
    void RemoveLeftoverTemporaryFiles() const;
    // What the package at packagePath lands is recorded into landed_ by this listener; none without a record.
    Tessel::Package::Core::FileLanded LandingListener(const std::string& packagePath) const;
    // The cipher for the configured credentials, read afresh for each package; none when the password is
    // blank.
    std::shared_ptr<const Tessel::Package::Core::AesCipher> CipherFor(
        Tessel::Package::Core::PackageKeys& keys) const;

    std::shared_ptr<IMetadataHandler> metadata_;
    std::shared_ptr<const Platform::KnownFolders> folders_;
    std::shared_ptr<LarkspurCommon::TesselManifest::PackageCatalog> packageList_;
    CacheFolder cacheFolder_;
    std::shared_ptr<LarkspurCommon::VersionList> installedPackages_;
    // Held by each parallel install while it appends its entry to the installed list.
    std::mutex lock_;
    // Hears each file an install writes whole; set before an install starts.
    std::function<void(const std::string& name)> fileInstalled_;
    // Where installs and updates record the files they land; none when nobody compares them.
    std::shared_ptr<LandedFiles> landed_;
    std::function<void(int running)> updateBegun_;
    // Stops the installs and updates of a launcher that is ending.
    std::stop_source stop_;
};

}  // namespace Corvane::Fenwick
