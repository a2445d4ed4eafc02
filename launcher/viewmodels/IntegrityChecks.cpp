// Digest checks of the game's program files and of the cache, and the arming of the watch over the cache
// (TamperGuard) that ends the game when a cache file no longer matches its catalog entry.
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "common/FileCatalog.h"
#include "platform/Paths.h"
#include "platform/Processors.h"
#include "platform/Stream.h"
#include "services/PathRules.h"
#include "services/Utilities.h"
#include "viewmodels/FileCheckStatus.h"
#include "viewmodels/MainWindowViewModel.h"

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
std::vector<int> CheckEntries(const EntryList& entries, const std::string& baseFolder, const char* listFile,
                              Place place, std::stop_token token) {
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
    std::vector<int> statuses(count);
    for (const auto& [index, status] : slots) {
        statuses[index] = static_cast<int>(status);
    }
    return statuses;
}

}  // namespace

std::vector<int> MainWindowViewModel::CheckFileIntegrity(const SharedList<TesselManifest::FileEntry>& list,
                                                         std::stop_token token) {
    if (!list) {
        throw ArgumentNullError("BinFileList");
    }
    return CheckEntries(*list, programFolder_.string(), "GameConfig.lkcf", Place::ProgramFolder, token);
}

std::vector<int> MainWindowViewModel::CheckFileIntegrity(const FileCatalog& catalog,
                                                         const std::string& baseFolder,
                                                         std::stop_token token) {
    if (!catalog.Catalog()) {
        throw ArgumentNullError("Catalog", "FileCatalog.lkfc");
    }
    return CheckEntries(*catalog.Catalog(), baseFolder, "FileCatalog.lkfc", Place::Cache, token);
}

int MainWindowViewModel::ReduceStatus(const std::vector<int>& statuses) {
    for (const int status : statuses) {
        const auto named = static_cast<FileCheckStatus>(status);
        if (named == FileCheckStatus::Corrupt || named == FileCheckStatus::Missing) {
            return status;
        }
    }
    return static_cast<int>(FileCheckStatus::Ok);
}

int MainWindowViewModel::CheckGameFiles(const SharedList<TesselManifest::FileEntry>& list) {
    return ReduceStatus(CheckFileIntegrity(list));
}

std::string MainWindowViewModel::CatalogPath(const std::string& cacheFolder) {
    return PathRules::Join(cacheFolder, "GameData", CatalogFileName);
}

int MainWindowViewModel::CheckCacheIntegrity(const std::string& cacheFolder) {
    auto catalog = catalogKeys_->Load(CatalogPath(cacheFolder));
    cacheCatalog_ = catalog;
    if (!catalog->Catalog()) {
        throw ArgumentNullError("Catalog", "FileCatalog.lkfc");
    }
    if (catalog->Catalog()->empty()) {
        return static_cast<int>(FileCheckStatus::Corrupt);  // a catalog without entries proves nothing
    }
    return ReduceStatus(CheckFileIntegrity(*catalog, PathRules::Join(cacheFolder, "GameData")));
}

void MainWindowViewModel::LaunchWatcher(const std::string& cacheFolder) {
    if (!cacheCatalog_) {
        cacheCatalog_ = catalogKeys_->Load(CatalogPath(cacheFolder));
    }
    tamperGuard_.Watch(cacheFolder, cacheCatalog_);
}

void MainWindowViewModel::OnChanged(const Platform::ChangeReport& change) {
    tamperGuard_.OnChanged(change, cacheCatalog_.get());
}

}  // namespace Corvane::Fenwick::ViewModels
