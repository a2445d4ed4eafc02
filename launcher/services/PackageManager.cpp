#include "services/PackageManager.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <vector>

#include "common/InstalledPackage.h"
#include "common/JsonSerializer.h"
#include "common/VersionListSerializer.h"
#include "packages/PackageKeys.h"
#include "packages/PackageReader.h"
#include "packages/PackageUtilities.h"
#include "packages/TemporaryFiles.h"
#include "platform/FileReplacement.h"
#include "platform/FileStream.h"
#include "platform/OperatingSystem.h"
#include "platform/Paths.h"
#include "platform/Processors.h"
#include "platform/Stream.h"
#include "platform/TextComparison.h"
#include "services/PackageCredentials.h"
#include "services/PathRules.h"

namespace Corvane::Fenwick {

namespace fs = std::filesystem;

using LarkspurCommon::InstalledPackage;
using LarkspurCommon::JsonSerializer;
using LarkspurCommon::Package;
using LarkspurCommon::SharedList;
using LarkspurCommon::Text;
using LarkspurCommon::VersionList;
using LarkspurCommon::VersionListSerializer;
using Tessel::Package::Core::AesCipher;
using Tessel::Package::Core::IsBlank;
using Tessel::Package::Core::PackageKeys;
using Tessel::Package::Core::PackageUtilities;
using Tessel::Package::Core::Managers::PackageReader;

namespace {

SharedList<InstalledPackage> EmptyInstalledList() {
    return std::make_shared<std::vector<std::shared_ptr<InstalledPackage>>>();
}

std::vector<std::shared_ptr<Package>> BasePackagesOf(
    const LarkspurCommon::TesselManifest::PackageCatalog& catalog) {
    const auto& list = catalog.BaseContent();
    return list ? *list : std::vector<std::shared_ptr<Package>>();
}

// whose: the package and the file that lists it, as the error names them.
bool SameIdIgnoringCase(const Text& id, const Text& wanted, const PackageListError& withoutId) {
    if (!id) {
        throw withoutId;
    }
    return wanted && Platform::EqualsOrdinalIgnoreCase(*id, *wanted);
}

// The failures that say the cache holds something of another kind at an entry's name than the entry: they
// come from the cache's own state, so a rebuild from the same packages mends them.
bool IsCacheShapeFailure(const std::exception& cause) {
    const auto* explained = dynamic_cast<const Platform::Explained*>(&cause);
    if (explained == nullptr) {
        return false;
    }
    const std::string& id = explained->MessageId();
    return id == "FolderWhereFileNeeded" || id == "FileWhereFolderNeeded" || id == "WriteThroughLinkRefused";
}

}  // namespace

PackageManager::PackageManager(std::shared_ptr<IMetadataHandler> metadata,
                               std::shared_ptr<const Platform::KnownFolders> folders)
    : metadata_(std::move(metadata)),
      folders_(std::move(folders)),
      packageList_(metadata_->Manifest()->PackageList()),
      // A run with an application-package identity would keep its cache in the package's own folder; no
      // platform built here has one, so the cache is always the configured folder.
      cacheFolder_(metadata_->GetCacheFolder(), folders_) {}

const LarkspurCommon::TesselManifest::PackageCatalog& PackageManager::Catalog() const {
    if (!packageList_) {
        throw ArgumentNullError("PackageList");
    }
    return *packageList_;
}

std::shared_ptr<VersionList> PackageManager::NewInstalledList() const {
    auto list = std::make_shared<VersionList>();
    list->SetIsDLEEncrypted(Catalog().IsDLEEncrypted());
    return list;
}

bool PackageManager::IsPackagedApp() {
    return Platform::IsPackagedApplication();
}

void PackageManager::Cancel() {
    stop_.request_stop();
}

std::string PackageManager::InstalledListPath() const {
    return PathRules::Join(CachePath(), LauncherFiles::InstalledList);
}

std::string PackageManager::GameDataPath() const {
    return PathRules::Join(CachePath(), LauncherFiles::GameDataFolder);
}

PackageInstallError PackageManager::PackageFailure(const std::string& packagePath, const char* action,
                                                   const std::exception& cause) const {
    std::string reason;
    PackageFailureReason kind = PackageFailureReason::Other;
    std::vector<std::string> arguments;
    const auto* fileError = dynamic_cast<const fs::filesystem_error*>(&cause);
    if (!Platform::FileExists(packagePath)) {
        kind = PackageFailureReason::FileMissing;
        reason = "the file does not exist.";
    } else if (IsCacheShapeFailure(cause)) {
        kind = PackageFailureReason::CacheShape;
        reason = cause.what();
        if (reason.empty() || reason.back() != '.') {
            reason += '.';
        }
    } else if (fileError &&
               (fileError->code() == std::errc::no_space_on_device || fileError->code().value() == EDQUOT ||
                fileError->code() == std::errc::file_too_large)) {
        kind = PackageFailureReason::NoSpace;
        arguments = {CachePath()};
        reason = "there is not enough free space for the game's data in \"" + CachePath() + "\".";
    } else if (fileError) {
        kind = PackageFailureReason::System;
        arguments = {fileError->code().message()};
        reason = "the system reported \"" + fileError->code().message() + "\"";
        if (!fileError->path1().empty()) {
            arguments.push_back(fileError->path1().string());
        }
        reason += fileError->path1().empty() ? "." : " for \"" + fileError->path1().string() + "\".";
    } else {
        reason = cause.what();
        if (reason.empty() || reason.back() != '.') {
            reason += '.';
        }
    }
    return PackageInstallError(
        "The game data package \"" + packagePath + "\" could not be " + action + ": " + reason, packagePath,
        std::string_view(action) == "updated", kind, std::move(arguments));
}

PackageListError PackageListError::ConfiguredWithoutId() {
    return {std::string("A base package in ") + LauncherFiles::Configuration + " has no id.",
            "ConfiguredPackageWithoutId",
            {}};
}

PackageListError PackageListError::InstalledWithoutId(const std::string& listFile) {
    return {"A package listed in " + listFile + " has no id.", "InstalledPackageWithoutId", {listFile}};
}

PackageListError PackageListError::DuplicateId(const std::string& id) {
    return {std::string("Two base packages in ") + LauncherFiles::Configuration + " have the id \"" + id +
                "\". Please re-install or re-download the game.",
            "ConfiguredPackageIdTwice",
            {id}};
}

void PackageManager::LoadInstalledPackageManifest() {
    const auto path = InstalledListPath();
    if (!Platform::FileExists(path)) {
        installedPackages_ = NewInstalledList();
        return;
    }
    std::shared_ptr<VersionList> loaded;
    {
        Platform::FileStream file(path, 4096);
        loaded = JsonSerializer::Deserialize(file, VersionListSerializer::Default().VersionList());
    }
    if (!loaded) {
        installedPackages_ = NewInstalledList();
        return;
    }
    // A list the document held as null is read as an empty one, so later steps have a list to read and fill.
    if (!loaded->BasePackages()) {
        loaded->SetBasePackages(EmptyInstalledList());
    }
    if (!loaded->AddOnPackages()) {
        loaded->SetAddOnPackages(EmptyInstalledList());
    }
    installedPackages_ = std::move(loaded);
}

PackageStatus PackageManager::CheckPackageStatus() {
    LoadInstalledPackageManifest();
    if (installedPackages_->BasePackages()->empty()) {
        return PackageStatus::InstallRequired;
    }
    if (ListVouchesForCache()) {
        return CompareVersionInfo() == 1 ? PackageStatus::UpdateRequired : PackageStatus::UpToDate;
    }
    DiscardUntrustedCache();
    return PackageStatus::InstallRequired;
}

bool PackageManager::ListVouchesForCache() const {
    // Files extracted under the other encryption setting cannot be trusted, and a list whose data folder is
    // gone vouches for nothing: a deletion cut short, or a player's tidying.
    return installedPackages_->IsDLEEncrypted() == Catalog().IsDLEEncrypted() &&
           Platform::FolderExists(GameDataPath());
}

void PackageManager::DiscardUntrustedCache() {
    ClearCache();
    auto& installed = *installedPackages_;
    installed.BasePackages()->clear();
    installed.AddOnPackages()->clear();
    installed.SetIsDLEEncrypted(Catalog().IsDLEEncrypted());
}

int PackageManager::CompareVersionInfo() const {
    std::map<std::string, std::int64_t, std::less<>> configured;
    for (const auto& package : BasePackagesOf(Catalog())) {
        if (!package || !package->PackageId()) {
            throw PackageListError::ConfiguredWithoutId();
        }
        if (!configured.emplace(*package->PackageId(), package->PackageVersion()).second) {
            throw PackageListError::DuplicateId(*package->PackageId());
        }
    }
    for (const auto& entry : *installedPackages_->BasePackages()) {
        if (!entry || !entry->PackageId()) {
            throw PackageListError::InstalledWithoutId(InstalledListPath());
        }
        const auto found = configured.find(*entry->PackageId());
        if (found == configured.end() || found->second != entry->PackageVersion()) {
            return 1;
        }
    }
    return 0;
}

std::string PackageManager::GetPackagePath(const Package& package) const {
    return PathRules::Join(folders_->ProgramFolder(),
                           PathRules::Convert(package.PackageLocation(), "PackageLocation"));
}

std::shared_ptr<const AesCipher> PackageManager::CipherFor(PackageKeys& keys) const {
    const auto credentials = PackageCredentials::FromPair(metadata_->GetPackageCredentials());
    // The password decides whether there is an encryption layer at all; only then does the IV text count.
    if (IsBlank(credentials.password)) {
        return nullptr;
    }
    return keys.CipherFor(*credentials.password,
                          IsBlank(credentials.ivText) ? std::string() : *credentials.ivText);
}

void PackageManager::ExtractPackage(const std::string& packagePath) {
    PackageKeys keys;
    ExtractPackage(packagePath, keys);
}

void PackageManager::ExtractPackage(const std::string& packagePath, PackageKeys& keys) {
    try {
        PackageUtilities::DecompressPackageToFolderAsync(packagePath, GameDataPath(), CipherFor(keys),
                                                         stop_.get_token(), fileInstalled_,
                                                         LandingListener(packagePath))
            .get();
    } catch (const Platform::OperationCanceledError&) {
        throw;
    } catch (const std::exception& error) {
        // The cause stays reachable as the nested exception.
        throw PackageFailure(packagePath, "installed", error);
    }
}

Tessel::Package::Core::FileLanded PackageManager::LandingListener(const std::string& packagePath) const {
    if (!landed_) {
        return {};
    }
    return [record = landed_, packagePath](const Tessel::Package::Core::LandedFile& file) {
        record->Add(packagePath, file);
    };
}

void PackageManager::SetFileInstalled(std::function<void(const std::string& name)> handler) {
    fileInstalled_ = std::move(handler);
}

void PackageManager::InstallPackages() {
    cacheFolder_.CreateWhenMissing();
    cacheFolder_.KeepPrivate();
    RemoveLeftoverTemporaryFiles();
    const auto packages = BasePackagesOf(Catalog());
    // One derivation for every package that shares the credentials; the keys go when the install ends.
    PackageKeys keys;
    tbb::task_arena arena(Platform::UsableProcessorCount());
    arena.execute([&] {
        // One package per task, so that after the first failure no further package is started.
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, packages.size(), 1),
            [&](const tbb::blocked_range<std::size_t>& range) {
                for (auto i = range.begin(); i != range.end(); ++i) {
                    if (!packages[i]) {
                        throw ArgumentNullError("Package");
                    }
                    const auto& package = *packages[i];
                    ExtractPackage(GetPackagePath(package), keys);
                    const std::lock_guard hold(lock_);
                    installedPackages_->BasePackages()->push_back(
                        std::make_shared<InstalledPackage>(package.PackageId(), package.PackageVersion()));
                }
            },
            tbb::simple_partitioner());
    });
}

void PackageManager::RemoveLeftoverTemporaryFiles() const {
    // A launcher killed during an install leaves the extraction's temporary files behind; only now, before
    // any extraction into the folder starts, can they be told from files being written.
    Tessel::Package::Core::RemoveTemporaryFiles(GameDataPath());
}

bool PackageManager::HasCacheMark() const {
    return cacheFolder_.IsLaunchersOwn();
}

void PackageManager::UpdateFromPackages() {
    cacheFolder_.KeepPrivate();
    RemoveLeftoverTemporaryFiles();
    const auto packages = BasePackagesOf(Catalog());
    // Declared before the updates, so that the keys outlive every update that uses them.
    PackageKeys keys;
    // Each update is a whole decompression: more at once than the processors the process may use only share
    // them, with a thread and buffers each. So a few workers take the packages in list order.
    std::vector<std::exception_ptr> failures(packages.size());
    std::atomic<std::size_t> next{0};
    std::atomic<int> runningUpdates{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < packages.size(); i = next++) {
            const int running = ++runningUpdates;
            if (updateBegun_) {
                updateBegun_(running);
            }
            try {
                if (!packages[i]) {
                    throw ArgumentNullError("Package");
                }
                UpdateDataFromArchive(GetPackagePath(*packages[i]), packages[i]->PackageId(), keys);
            } catch (...) {
                failures[i] = std::current_exception();
            }
            --runningUpdates;
        }
    };
    const auto workers =
        std::min(packages.size(), static_cast<std::size_t>(std::max(1, Platform::UsableProcessorCount())));
    std::vector<std::future<void>> running;
    running.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) {
        running.push_back(std::async(std::launch::async, work));
    }
    for (auto& worker : running) {
        worker.wait();
    }
    // Every update runs to its end; then the first failure in configuration order is the one reported.
    for (const auto& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

void PackageManager::UpdateDataFromArchive(const std::string& packagePath, const Text& packageId) {
    PackageKeys keys;
    UpdateDataFromArchive(packagePath, packageId, keys);
}

void PackageManager::UpdateDataFromArchive(const std::string& packagePath, const Text& packageId,
                                           PackageKeys& keys) {
    try {
        const PackageReader reader(packagePath, CipherFor(keys));
        reader.UpdateFromArchiveAsync(GameDataPath(), stop_.get_token(), LandingListener(packagePath)).get();
    } catch (const Platform::OperationCanceledError&) {
        throw;
    } catch (const std::exception& error) {
        throw PackageFailure(packagePath, "updated", error);
    }

    std::shared_ptr<InstalledPackage> installed;
    const auto installedWithoutId = PackageListError::InstalledWithoutId(InstalledListPath());
    for (const auto& entry : *installedPackages_->BasePackages()) {
        if (SameIdIgnoringCase(entry ? entry->PackageId() : Text(), packageId, installedWithoutId)) {
            installed = entry;
            break;
        }
    }
    std::shared_ptr<Package> configured;
    const auto configuredWithoutId = PackageListError::ConfiguredWithoutId();
    for (const auto& package : BasePackagesOf(Catalog())) {
        if (SameIdIgnoringCase(package ? package->PackageId() : Text(), packageId, configuredWithoutId)) {
            configured = package;
            break;
        }
    }
    if (installed && configured) {
        installed->SetPackageVersion(configured->PackageVersion());
    }
}

void PackageManager::WriteInstalledPackageList() {
    const auto path = InstalledListPath();
    if (!Platform::FolderExists(CachePath())) {
        throw Platform::ExplainedFilesystemError("Cannot create the file", path,
                                                 std::make_error_code(std::errc::no_such_file_or_directory),
                                                 "FileCannotBeCreated");
    }
    // The whole text is ready before the file is touched, and it replaces the old file in one step, so a
    // failure never leaves a cut-short list behind.
    const auto json =
        JsonSerializer::Serialize(installedPackages_, VersionListSerializer::Default().VersionList());
    Platform::ReplaceFileContent(path, json);
}

void PackageManager::RemoveAbandonedTemporaryCaches() {
    cacheFolder_.RemoveAbandonedTemporaryCaches();
}

void PackageManager::ClearCache() {
    cacheFolder_.Delete();
}

}  // namespace Corvane::Fenwick
