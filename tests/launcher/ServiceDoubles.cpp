#include "ServiceDoubles.h"

namespace Corvane::Fenwick::Testing {

using LarkspurCommon::TesselManifest;

std::shared_ptr<TesselManifest> MakeManifest(const std::string& gameName) {
    auto manifest = std::make_shared<TesselManifest>();
    manifest->SetManifestVersion(8);
    manifest->BootInfo()->SetGameName(gameName);
    manifest->BootInfo()->SetExeLocation(std::string("nw"));
    manifest->SetRequiredSpaceMB(600);
    return manifest;
}

std::shared_ptr<TesselManifest> FakeMetadataHandler::Manifest() const {
    std::lock_guard lock(lock_);
    return manifest_;
}

int FakeMetadataHandler::LoadManifest(const std::string& path) {
    loadedPaths.push_back(path);
    if (loadFailure) {
        loadFailure();
    }
    std::lock_guard lock(lock_);
    if (toLoad) {
        manifest_ = toLoad;
    }
    return loadResult;
}

PackageStatus FakePackageManager::CheckPackageStatus() {
    Call("CheckPackageStatus");
    return status;
}

void FakePackageManager::Call(const std::string& name) {
    {
        std::lock_guard lock(lock_);
        calls_.push_back(name);
    }
    if (auto effect = effects.find(name); effect != effects.end() && effect->second) {
        effect->second();
    }
}

std::vector<std::string> FakePackageManager::Calls() const {
    std::lock_guard lock(lock_);
    return calls_;
}

int FakeFileSystemDiag::DiskCheck(const std::string& path, std::int64_t requiredMB) {
    checks.emplace_back(path, requiredMB);
    return static_cast<int>(result);
}

}  // namespace Corvane::Fenwick::Testing
