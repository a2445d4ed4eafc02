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
#include <iostream>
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
#include "platform/FolderRemoval.h"
#include "platform/OperatingSystem.h"
#include "platform/Paths.h"
#include "platform/PrivateFolder.h"
#include "platform/Processors.h"
#include "platform/RandomFileName.h"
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

// Resolved form of a folder for comparison; links and "." / ".." steps are followed where they exist.
fs::path Resolved(const fs::path& folder) {
    std::error_code ignored;
    auto resolved = fs::weakly_canonical(fs::absolute(folder), ignored);
    if (ignored) {
        resolved = fs::absolute(folder).lexically_normal();
    }
    if (!resolved.has_filename() && resolved.has_relative_path()) {
        resolved = resolved.parent_path();
    }
    return resolved;
}

// Whether outer is inner or one of its ancestors.
bool Holds(const fs::path& outer, const fs::path& inner) {
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (i == inner.end() || *o != *i) {
            return false;
        }
    }
    return true;
}

}  // namespace

PackageManager::PackageManager(std::shared_ptr<IMetadataHandler> metadata,
                               std::shared_ptr<const Platform::KnownFolders> folders)
    : metadata_(std::move(metadata)), folders_(std::move(folders)) {
    packageList_ = metadata_->Manifest()->PackageList();
    // A run with an application-package identity would keep its cache in the package's own folder; no
    // platform built here has one, so the cache is always the configured folder.
    cachePath_ = metadata_->GetCacheFolder();
}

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

PackageInstallError PackageManager::PackageFailure(const std::string& packagePath, const char* action,
                                                   const std::exception& cause) const {
    std::string reason;
    PackageFailureReason kind = PackageFailureReason::Other;
    std::vector<std::string> arguments;
    const auto* fileError = dynamic_cast<const fs::filesystem_error*>(&cause);
    if (!Platform::FileExists(packagePath)) {
        kind = PackageFailureReason::FileMissing;
        reason = "the file does not exist.";
    } else if (fileError &&
               (fileError->code() == std::errc::no_space_on_device || fileError->code().value() == EDQUOT)) {
        kind = PackageFailureReason::NoSpace;
        arguments = {cachePath_};
        reason = "there is not enough free space for the game's data in \"" + cachePath_ + "\".";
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

std::string PackageManager::DescribePackageFailure(const std::string& packagePath, const char* action,
                                                   const std::exception& cause) const {
    return PackageFailure(packagePath, action, cause).what();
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
    const auto path = PathRules::Join(cachePath_, LauncherFiles::InstalledList);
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
    auto& installed = *installedPackages_;
    if (installed.BasePackages()->empty()) {
        return PackageStatus::InstallRequired;
    }
    const bool sameFlag = installed.IsDLEEncrypted() == Catalog().IsDLEEncrypted();
    // A list whose data folder is gone vouches for nothing: a deletion cut short, or a player's tidying.
    const bool dataPresent =
        Platform::FolderExists(PathRules::Join(cachePath_, LauncherFiles::GameDataFolder));
    if (sameFlag && dataPresent) {
        return CompareVersionInfo() == 1 ? PackageStatus::UpdateRequired : PackageStatus::UpToDate;
    }
    // Files extracted under the other encryption setting cannot be trusted either: start again from nothing.
    ClearCache();
    installed.BasePackages()->clear();
    installed.AddOnPackages()->clear();
    installed.SetIsDLEEncrypted(Catalog().IsDLEEncrypted());
    return PackageStatus::InstallRequired;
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
            throw PackageListError::InstalledWithoutId(
                PathRules::Join(cachePath_, LauncherFiles::InstalledList));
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
        PackageUtilities::DecompressPackageToFolderAsync(
            packagePath, PathRules::Join(cachePath_, LauncherFiles::GameDataFolder), CipherFor(keys),
            stop_.get_token(), fileInstalled_)
            .get();
    } catch (const Platform::OperationCanceledError&) {
        throw;
    } catch (const std::exception& error) {
        // The cause stays reachable as the nested exception.
        throw PackageFailure(packagePath, "installed", error);
    }
}

void PackageManager::SetFileInstalled(std::function<void(const std::string& name)> handler) {
    fileInstalled_ = std::move(handler);
}

void PackageManager::InstallPackages() {
    if (!Platform::FolderExists(cachePath_)) {
        auto folder = fs::path(cachePath_);
        if (!folder.has_filename()) {
            folder = folder.parent_path();
        }
        fs::create_directories(folder.parent_path());
        // Only a folder made here is marked, and only a marked folder is ever deleted whole (see ClearCache).
        // A path that only looked missing ("missing/../Documents") names a folder that was there before.
        // The game's data lands here decrypted: the folder is the player's alone from its first moment.
        if (Platform::CreatePrivateFolder(folder)) {
            MarkAsCache();
        }
    }
    KeepOwnCachePrivate();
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
    Tessel::Package::Core::RemoveTemporaryFiles(PathRules::Join(cachePath_, LauncherFiles::GameDataFolder));
}

void PackageManager::KeepOwnCachePrivate() const {
    // A cache made by an earlier version may be open to every account; one of the launcher's own (marked,
    // and not a link to somewhere else) is closed again before more decrypted data goes into it.
    if (OwnsCache()) {
        fs::permissions(cachePath_, fs::perms::owner_all, fs::perm_options::replace);
    }
}

bool PackageManager::OwnsCache() const {
    std::error_code error;
    return IsMarkedAsCache() && !fs::is_symlink(cachePath_, error) && !error;
}

void PackageManager::UpdateFromPackages() {
    KeepOwnCachePrivate();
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
        reader
            .UpdateFromArchiveAsync(PathRules::Join(cachePath_, LauncherFiles::GameDataFolder),
                                    stop_.get_token())
            .get();
    } catch (const Platform::OperationCanceledError&) {
        throw;
    } catch (const std::exception& error) {
        throw PackageFailure(packagePath, "updated", error);
    }

    std::shared_ptr<InstalledPackage> installed;
    const auto installedWithoutId =
        PackageListError::InstalledWithoutId(PathRules::Join(cachePath_, LauncherFiles::InstalledList));
    for (const auto& entry : *installedPackages_->BasePackages()) {
        if (SameIdIgnoringCase(entry ? entry->PackageId() : Text(), packageId, installedWithoutId)) {
            installed = entry;
            break;
        }
    }
    std::shared_ptr<Package> configured;
    for (const auto& package : BasePackagesOf(Catalog())) {
        if (SameIdIgnoringCase(package ? package->PackageId() : Text(), packageId,
                               PackageListError::ConfiguredWithoutId())) {
            configured = package;
            break;
        }
    }
    if (installed && configured) {
        installed->SetPackageVersion(configured->PackageVersion());
    }
}

void PackageManager::WriteInstalledPackageList() {
    const auto path = PathRules::Join(cachePath_, LauncherFiles::InstalledList);
    if (!Platform::FolderExists(cachePath_)) {
        throw fs::filesystem_error("Cannot create the file", path,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    }
    // The whole text is ready before the file is touched, and it replaces the old file in one step, so a
    // failure never leaves a cut-short list behind.
    const auto json =
        JsonSerializer::Serialize(installedPackages_, VersionListSerializer::Default().VersionList());
    Platform::ReplaceFileContent(path, json);
}

void PackageManager::RefuseUnsafeCacheFolder() const {
    const auto folder = Resolved(cachePath_);
    if (Platform::IsFileSystemRoot(folder)) {
        throw UnsafeCacheFolderError(cachePath_, "it is the root of a file system.", "IsFileSystemRoot");
    }
    // Each with what the error says when the cache folder is that folder, and when it holds it.
    struct Guarded {
        std::function<std::string()> get;
        const char* itself;
        const char* holder;
        const char* name;  // the folder in the names of the two sentences
    };
    const Platform::KnownFolders& known = *folders_;
    const Guarded guarded[] = {
        {[&] { return known.UserProfileFolder(); }, "it is the user-profile folder.",
         "it holds the user-profile folder.", "UserProfileFolder"},
        // Where the game keeps its settings and saves on this platform.
        {[&] { return PathRules::Join(known.UserProfileFolder(), ".config"); }, "it is the settings folder.",
         "it holds the settings folder.", "SettingsFolder"},
        {[&] { return known.CommonApplicationDataFolder(); }, "it is the common application-data folder.",
         "it holds the common application-data folder.", "CommonApplicationDataFolder"},
        {[&] { return known.LocalApplicationDataFolder(); }, "it is the local application-data folder.",
         "it holds the local application-data folder.", "LocalApplicationDataFolder"},
        {[&] { return known.TemporaryFolder(); }, "it is the temporary folder.",
         "it holds the temporary folder.", "TemporaryFolder"},
        {[&] { return known.ProgramFolder(); }, "it is the program folder.", "it holds the program folder.",
         "ProgramFolder"},
    };
    for (const auto& [get, itself, holder, name] : guarded) {
        std::string knownFolder;
        try {
            knownFolder = get();
        } catch (const std::exception&) {
            continue;  // a folder the system cannot name cannot be the cache folder either
        }
        if (knownFolder.empty()) {
            continue;
        }
        const auto resolvedKnown = Resolved(knownFolder);
        if (folder == resolvedKnown) {
            throw UnsafeCacheFolderError(cachePath_, itself, std::string("Is") + name);
        }
        if (Holds(folder, resolvedKnown)) {
            throw UnsafeCacheFolderError(cachePath_, holder, std::string("Holds") + name);
        }
    }
}

void PackageManager::MarkAsCache() {
    claim_ =
        Platform::FolderClaim::Create(PathRules::Join(cachePath_, CacheMarkerFileName),
                                      "This folder is a game's data cache, made by its launcher. Clearing "
                                      "the cache deletes the folder with everything in it.\n");
}

bool PackageManager::IsMarkedAsCache() const {
    std::error_code error;
    return fs::symlink_status(PathRules::Join(cachePath_, CacheMarkerFileName), error).type() ==
           fs::file_type::regular;
}

std::vector<fs::path> PackageManager::LauncherEntriesOfUnmarkedCache() const {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(cachePath_)) {
        const auto name = entry.path().filename();
        const auto type = entry.symlink_status().type();
        if ((name == LauncherFiles::GameDataFolder && type == fs::file_type::directory) ||
            (name == LauncherFiles::InstalledList && type == fs::file_type::regular)) {
            entries.push_back(entry.path());
            continue;
        }
        throw UnsafeCacheFolderError(cachePath_,
                                     "the launcher did not create it, and it holds files that are not the "
                                     "game's.",
                                     "HoldsOtherFiles");
    }
    return entries;
}

void PackageManager::RemoveAbandonedTemporaryCaches() {
    const fs::path temporary = folders_->TemporaryFolder();
    std::error_code error;
    for (fs::directory_iterator entry(temporary, error), end; !error && entry != end;
         entry.increment(error)) {
        // Only folders named and marked as temporary caches whose claim nobody holds any more.
        std::error_code ignored;
        if (!Platform::IsRandomFileName(entry->path().filename().string()) ||
            entry->symlink_status(ignored).type() != fs::file_type::directory ||
            entry->path() == fs::path(cachePath_) ||
            !Platform::FolderClaim::IsAbandoned(entry->path() / CacheMarkerFileName, AbandonedClaimAge)) {
            continue;
        }
        try {
            Platform::RemoveFolderTree(entry->path());
        } catch (const std::exception& failure) {
            // Another run may be deleting it at the same moment; what is left is tried again next time.
            std::cout << "Could not delete the abandoned temporary cache " << entry->path().string() << ": "
                      << failure.what() << std::endl;
        }
    }
}

void PackageManager::ClearCache() {
    if (!Platform::FolderExists(cachePath_)) {
        return;
    }
    std::error_code ignored;
    if (fs::is_symlink(cachePath_, ignored)) {
        // A link in the cache folder's place is removed as a link; nothing it points to is touched.
        Platform::RemoveFolderTree(cachePath_);
        return;
    }
    RefuseUnsafeCacheFolder();
    const bool marked = IsMarkedAsCache();
    // A folder the launcher did not create may be a folder of the player's own that the configuration
    // names by mistake, or a cache made before folders were marked. Only the launcher's own entries go,
    // and only when nothing else is there (known before anything is deleted); the folder itself stays.
    const auto ownEntries = marked ? std::vector<fs::path>() : LauncherEntriesOfUnmarkedCache();
    // The list vouches for everything else here, so it goes first: a deletion cut short at any later step
    // leaves a cache that the next start installs afresh, never one it trusts.
    fs::remove(PathRules::Join(cachePath_, LauncherFiles::InstalledList));
    if (!marked) {
        for (const auto& entry : ownEntries) {
            if (entry.filename() == LauncherFiles::GameDataFolder) {
                Platform::RemoveFolderTree(entry);
            }
        }
        return;
    }
    // The mark goes last, with the folder: while anything is left, the folder is still known as the
    // launcher's own, to be deleted whole (or, for a temporary cache, found as abandoned) the next time.
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(cachePath_)) {
        if (entry.path().filename() != CacheMarkerFileName) {
            entries.push_back(entry.path());
        }
    }
    for (const auto& entry : entries) {
        std::error_code gone;
        if (fs::symlink_status(entry, gone).type() == fs::file_type::directory) {
            Platform::RemoveFolderTree(entry);
        } else {
            fs::remove(entry);
        }
    }
    Platform::RemoveFolderTree(cachePath_);
}

}  // namespace Corvane::Fenwick
