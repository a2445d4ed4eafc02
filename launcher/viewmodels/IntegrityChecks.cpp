#include "viewmodels/IntegrityChecks.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "common/FileCatalog.h"
#include "platform/FileStream.h"
#include "platform/Paths.h"
#include "platform/Processors.h"
#include "platform/Stream.h"
#include "services/LandedFiles.h"
#include "services/LauncherFiles.h"
#include "services/PathRules.h"
#include "services/Utilities.h"

namespace Corvane::Fenwick::ViewModels {

using LarkspurCommon::FileCatalog;
using LarkspurCommon::SharedList;
using LarkspurCommon::TesselManifest;

namespace {

using EntryList = std::vector<std::shared_ptr<TesselManifest::FileEntry>>;

// The digest's block size, which the file buffer matches so that reads go straight into the block.
constexpr std::size_t HashBlockSize = 131072;

// Where the files are checked: the program's own folder, as installed; the cache, which packages fill; or
// the cache right after packages filled it, judged by what they were recorded to write.
enum class Place { ProgramFolder, Cache, Landed };

// One entry's status beneath the cache's GameData folder from what landed there.
FileCheckStatus LandedStatus(const std::string& gameData, const TesselManifest::FileEntry& entry,
                             const LandedFiles& landed, std::optional<Platform::FileStamp>& stamp) {
    const auto name = PathRules::NameBeneath(entry.FileName());
    const auto found = name ? landed.Find(*name) : std::nullopt;
    if (!found) {
        return FileCheckStatus::Missing;  // no package brought it
    }
    if (found->Contested) {
        // Two packages wrote different bytes here; the last one's stand on disk.
        return CheckFileBeneath(gameData, *name, entry.FileHash(), &stamp);
    }
    // Opened only to see that the file the package wrote still stands there, and to take its stamp.
    auto file = Platform::FileStream::OpenBeneath(gameData, *name, HashBlockSize);
    if (file.Kind != Platform::BeneathKind::RegularFile || entry.FileHash() != found->Digest) {
        return FileCheckStatus::Corrupt;
    }
    stamp = file.Stream->Stamp();
    return FileCheckStatus::Ok;
}

FileCheckStatus FileStatus(const std::string& baseFolder, const TesselManifest::FileEntry& entry, Place place,
                           const LandedFiles* landed, const IntegrityChecks::Verified& verified) {
    if (place == Place::ProgramFolder) {
        const std::string path =
            PathRules::Join(baseFolder, PathRules::Convert(entry.FileName(), "FileName"));
        if (!Platform::FileExists(path)) {
            return FileCheckStatus::Missing;
        }
        return Utilities::CheckFile(path, entry.FileHash()) ? FileCheckStatus::Ok : FileCheckStatus::Corrupt;
    }
    std::optional<Platform::FileStamp> stamp;
    const FileCheckStatus status =
        place == Place::Landed
            ? LandedStatus(baseFolder, entry, *landed, stamp)
            : CheckFileBeneath(baseFolder, PathRules::Convert(entry.FileName(), "FileName"), entry.FileHash(),
                               verified ? &stamp : nullptr);
    if (status == FileCheckStatus::Ok && stamp && verified) {
        verified(entry, *stamp);
    }
    return status;
}

// One status per entry, hashed in parallel with at most one body per processor the process may use. The first
// failure stops further bodies and is rethrown once the running ones have finished.
std::vector<FileCheckStatus> CheckEntries(const EntryList& entries, const std::string& baseFolder,
                                          const char* listFile, Place place, std::stop_token token,
                                          const LandedFiles* landed = nullptr,
                                          const IntegrityChecks::Verified& verified = {}) {
    const std::size_t count = entries.size();
    std::vector<std::pair<std::size_t, FileCheckStatus>> slots(count);
    tbb::task_arena arena(Platform::UsableProcessorCount());
    arena.execute([&] {
        tbb::parallel_for(std::size_t{0}, count, [&](std::size_t index) {
            Platform::ThrowIfCancellationRequested(token);
            const auto& entry = entries[index];
            if (!entry) {
                throw ArgumentNullError("FileEntry", listFile);
            }
            slots[index] = {index, FileStatus(baseFolder, *entry, place, landed, verified)};
        });
    });
    std::vector<FileCheckStatus> statuses(count);
    for (const auto& [index, status] : slots) {
        statuses[index] = status;
    }
    return statuses;
}

}  // namespace

IntegrityChecks::IntegrityChecks(std::filesystem::path programFolder, Verified verified)
    : programFolder_(std::move(programFolder)), verified_(std::move(verified)) {}

std::vector<FileCheckStatus> IntegrityChecks::CheckFileIntegrity(
    const SharedList<TesselManifest::FileEntry>& list, std::stop_token token) const {
    if (!list) {
        throw ArgumentNullError("BinFileList");
    }
    return CheckEntries(*list, programFolder_.string(), LauncherFiles::Configuration, Place::ProgramFolder,
                        token);
}

std::vector<FileCheckStatus> IntegrityChecks::CheckFileIntegrity(const FileCatalog& catalog,
                                                                 const std::string& baseFolder,
                                                                 std::stop_token token) const {
    if (!catalog.Catalog()) {
        throw ArgumentNullError("Catalog", LauncherFiles::Catalog);
    }
    return CheckEntries(*catalog.Catalog(), baseFolder, LauncherFiles::Catalog, Place::Cache, token, nullptr,
                        verified_);
}

std::vector<FileCheckStatus> IntegrityChecks::CheckLanded(const FileCatalog& catalog,
                                                          const std::string& cacheFolder,
                                                          const LandedFiles& landed) const {
    if (!catalog.Catalog()) {
        throw ArgumentNullError("Catalog", LauncherFiles::Catalog);
    }
    return CheckEntries(*catalog.Catalog(), PathRules::Join(cacheFolder, LauncherFiles::GameDataFolder),
                        LauncherFiles::Catalog, Place::Landed, {}, &landed, verified_);
}

FileCheckStatus IntegrityChecks::ReduceStatus(const std::vector<FileCheckStatus>& statuses) {
    for (const FileCheckStatus status : statuses) {
        if (status != FileCheckStatus::Ok) {
            return status;
        }
    }
    return FileCheckStatus::Ok;
}

FileCheckStatus IntegrityChecks::CheckGameFiles(const SharedList<TesselManifest::FileEntry>& list) const {
    return ReduceStatus(CheckFileIntegrity(list));
}

FileCheckStatus IntegrityChecks::CheckCache(const FileCatalog& catalog,
                                            const std::string& cacheFolder) const {
    if (!catalog.Catalog()) {
        throw ArgumentNullError("Catalog", LauncherFiles::Catalog);
    }
    if (catalog.Catalog()->empty()) {
        return FileCheckStatus::Corrupt;  // a catalog without entries proves nothing
    }
    return ReduceStatus(
        CheckFileIntegrity(catalog, PathRules::Join(cacheFolder, LauncherFiles::GameDataFolder)));
}

}  // namespace Corvane::Fenwick::ViewModels
