/*
 * Test doubles for the launcher's services: a metadata handler that returns a configured manifest,
 * a package manager that logs each call by name and runs an optional effect, and a disk check that
 * logs its arguments. Each returns a result set by the test. MakeManifest builds a small manifest
 * with fixed values for them.
 */
#include "ServiceDoubles.h"

#include "support/Encoding.h"
#include "support/Scratch.h"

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

// The hook runs before the manifest is replaced, so a hook that throws leaves manifest_ as it was;
// with toLoad null, the previous manifest stays.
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

// The effect runs after lock_ is released, so an effect may call Calls() without waiting on it; an
// empty function stored in effects is skipped.
void FakePackageManager::Call(const std::string& name) {
    {
        std::lock_guard lock(lock_);
        calls_.push_back(name);
    }
    if (auto effect = effects.find(name); effect != effects.end() && effect->second) {
        effect->second();
    }
}

void FakePackageManager::ReportLanded() {
    std::error_code ec;
    // Without a record, a source folder, or a folder that is a directory, nothing is reported.
    if (!landedRecord || landedFrom.empty() || !std::filesystem::is_directory(landedFrom, ec)) {
        return;
    }
    for (auto it = std::filesystem::recursive_directory_iterator(landedFrom);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        // Symlinks are skipped, and only regular files are reported.
        if (!it->is_symlink() && it->is_regular_file()) {
            Tessel::Package::Core::LandedFile file;
            // Names are relative to landedFrom and use forward slashes.
            file.Name = std::filesystem::relative(it->path(), landedFrom).generic_string();
            const std::string hex = Support::Blake3Hex(Support::ReadFile(it->path()));
            for (std::size_t i = 0; i < file.Digest.size(); ++i) {
                // Each byte comes from two hex characters of the digest text, for example "a1"
                // becomes 161.
                file.Digest[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
            }
            landedRecord->Add(landedPackage, file);
        }
    }
}

std::vector<std::string> FakePackageManager::Calls() const {
    std::lock_guard lock(lock_);
    return calls_;
}

int FakeFileSystemDiag::DiskCheck(const std::string& path, std::int64_t requiredMB) {
    // Logs the path and the size asked for, then returns the configured result as an int.
    checks.emplace_back(path, requiredMB);
    return static_cast<int>(result);
}

}  // namespace Corvane::Fenwick::Testing
