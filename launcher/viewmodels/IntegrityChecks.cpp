#include "viewmodels/IntegrityChecks.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "common/FileCatalog.h"
#include "platform/Paths.h"
#include "platform/Processors.h"
#include "platform/Stream.h"
#include "services/LauncherFiles.h"
#include "services/PathRules.h"
#include "services/Utilities.h"

namespace Corvane::Fenwick::ViewModels {

using LarkspurCommon::FileCatalog;
using LarkspurCommon::SharedList;
using LarkspurCommon::TesselManifest;

namespace {

using EntryList = std::vector<std::shared_ptr<TesselManifest::FileEntry>>;

// Where the files are checked: the program's own folder, as installed, or the cache, which packages fill.
enum class Place { ProgramFolder, Cache };

FileCheckStatus FileStatus(const std::string& baseFolder, const TesselManifest::FileEntry& entry,
                           Place place) {
    const std::string name = PathRules::Convert(entry.FileName(), "FileName");
    if (place == Place::Cache) {
        return CheckFileBeneath(baseFolder, name, entry.FileHash());
    }
    const std::string path = PathRules::Join(baseFolder, name);
    if (!Platform::FileExists(path)) {
        return FileCheckStatus::Missing;
    }
    return Utilities::CheckFile(path, entry.FileHash()) ? FileCheckStatus::Ok : FileCheckStatus::Corrupt;
}

// One status per entry, hashed in parallel with at most one body per processor the process may use. The first
// failure stops further bodies and is rethrown once the running ones have finished.
std::vector<FileCheckStatus> CheckEntries(const EntryList& entries, const std::string& baseFolder,
                                          const char* listFile, Place place, std::stop_token token) {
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
            slots[index] = {index, FileStatus(baseFolder, *entry, place)};
        });
    });
    std::vector<FileCheckStatus> statuses(count);
    for (const auto& [index, status] : slots) {
        statuses[index] = status;
    }
    return statuses;
}

}  // namespace

IntegrityChecks::IntegrityChecks(std::filesystem::path programFolder)
    : programFolder_(std::move(programFolder)) {}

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
    return CheckEntries(*catalog.Catalog(), baseFolder, LauncherFiles::Catalog, Place::Cache, token);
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
