// Doubles of the launcher's services for the launch-sequence tests: a metadata handler that hands out a
// configuration the test builds, a package manager that records its calls, and a disk check with a set
// answer.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/TesselManifest.h"
#include "services/IFileSystemDiag.h"
#include "services/IMetadataHandler.h"
#include "services/IPackageManager.h"

namespace Corvane::Fenwick::Testing {

// A configuration with every nested record present: version 8, the given game name, a temporary cache.
std::shared_ptr<LarkspurCommon::TesselManifest> MakeManifest(const std::string& gameName);

class FakeMetadataHandler : public IMetadataHandler {
public:
    std::shared_ptr<LarkspurCommon::TesselManifest> Manifest() const override;
    int LoadManifest(const std::string& path) override;
    bool ShouldVerifyCache() const override { return verify; }
    std::array<LarkspurCommon::Text, 2> GetPackageCredentials() const override { return {}; }
    std::string GetGameExecutablePath() const override { return executable; }
    std::string GetCacheRoot() const override { return cacheRoot; }
    std::string GetCacheFolder() const override { return cacheFolder; }
    std::string GetSaveFolder() const override { return saveFolder; }
    std::array<LarkspurCommon::Text, 2> GetSaveFileNameParts() const override { return saveParts; }

    // What LoadManifest gives: the configuration it then holds, the result, or a failure.
    std::shared_ptr<LarkspurCommon::TesselManifest> toLoad;
    int loadResult = 0;
    std::function<void()> loadFailure;

    bool verify = false;
    std::string executable;
    std::string cacheRoot;
    std::string cacheFolder;
    std::string saveFolder;
    std::array<LarkspurCommon::Text, 2> saveParts;
    std::vector<std::string> loadedPaths;

private:
    mutable std::mutex lock_;
    std::shared_ptr<LarkspurCommon::TesselManifest> manifest_ =
        std::make_shared<LarkspurCommon::TesselManifest>();
};

class FakePackageManager : public IPackageManager {
public:
    PackageStatus CheckPackageStatus() override;
    void LoadInstalledPackageManifest() override { Call("LoadInstalledPackageManifest"); }
    void InstallPackages() override {
        Call("InstallPackages");
        ReportLanded();
    }
    void UpdateFromPackages() override {
        Call("UpdateFromPackages");
        ReportLanded();
    }
    void WriteInstalledPackageList() override { Call("WriteInstalledPackageList"); }
    void ClearCache() override { Call("ClearCache"); }
    bool HasCacheMark() const override { return hasCacheMark; }
    bool IsPackagedApp() override { return false; }
    void Cancel() override { Call("Cancel"); }
    void SetFileInstalled(std::function<void(const std::string& name)> handler) override {
        fileInstalled = std::move(handler);
    }

    void RecordLandedFiles(std::shared_ptr<LandedFiles> record) override { landedRecord = std::move(record); }

    std::vector<std::string> Calls() const;

    PackageStatus status = PackageStatus::UpToDate;
    bool hasCacheMark = false;
    // Run by the named operation when it is called; may throw to fail it.
    std::map<std::string, std::function<void()>> effects;
    // What the launcher asked to hear about files an install has written; an effect may call it.
    std::function<void(const std::string& name)> fileInstalled;
    // Where the launcher asked installs and updates to record what they land.
    std::shared_ptr<LandedFiles> landedRecord;
    // When set, an install or update that succeeds reports every regular file below this folder as landed
    // from landedPackage, with the digest it has on disk, as a sound package would.
    std::filesystem::path landedFrom;
    std::string landedPackage = "/game/base.tpk";

private:
    void Call(const std::string& name);
    void ReportLanded();
    mutable std::mutex lock_;
    std::vector<std::string> calls_;
};

class FakeFileSystemDiag : public IFileSystemDiag {
public:
    int DiskCheck(const std::string& path, std::int64_t requiredMB) override;
    DiskCheckResult result = DiskCheckResult::Ok;
    std::vector<std::pair<std::string, std::int64_t>> checks;
};

}  // namespace Corvane::Fenwick::Testing
