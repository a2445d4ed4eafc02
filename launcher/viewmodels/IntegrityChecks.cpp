// Digest checks of the game's program files and of the cache, and the cache watcher that re-checks a cache
// file while the game runs and ends the game when the file no longer matches its catalog entry.
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <iostream>

#include "common/FileCatalog.h"
#include "common/LarkspurUtilities.h"
#include "core/ErrorText.h"
#include "platform/ChangeWatcher.h"
#include "platform/FileStream.h"
#include "platform/Paths.h"
#include "platform/Process.h"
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

// The digest's block size, which the file buffer matches so that reads go straight into the block.
constexpr std::size_t HashBlockSize = 131072;

// Where the files are checked: the program's own folder, as installed, or the cache, which packages fill and
// where a link or a FIFO planted in a file's place must neither be followed nor hang the check.
enum class Place { ProgramFolder, Cache };

FileCheckStatus FileStatus(const std::string& baseFolder, const TesselManifest::FileEntry& entry,
                           Place place) {
    const std::string name = PathRules::Convert(entry.FileName(), "FileName");
    if (place == Place::Cache) {
        auto file = Platform::FileStream::OpenBeneath(baseFolder, name, HashBlockSize);
        if (file.Kind != Platform::BeneathKind::RegularFile) {
            return file.Kind == Platform::BeneathKind::Missing ? FileCheckStatus::Missing
                                                               : FileCheckStatus::Corrupt;
        }
        const auto& expected = entry.FileHash();
        return expected && LarkspurCommon::LarkspurUtilities::CalcHash(*file.Stream) == *expected
                   ? FileCheckStatus::Ok
                   : FileCheckStatus::Corrupt;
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
    auto watcher = std::make_unique<Platform::ChangeWatcher>(cacheFolder);
    watcher->SetChanged([this](const Platform::ChangeReport& change) { OnChanged(change); });
    cacheWatcher_ = std::move(watcher);
    // Reports are hints that may be lost at any time; a watcher the system has no room for loses them all,
    // which is no reason to keep the player from the game.
    try {
        cacheWatcher_->SetReporting(true);
    } catch (const Platform::WatchLimitError& error) {
        std::cout << error.what() << ". The system's limit of watched folders is reached, so the game starts "
                  << "without its cache being watched." << std::endl;
        return;
    }
    if (const auto unwatched = cacheWatcher_->UnwatchedFolders(); unwatched > 0) {
        std::cout << "The system's limit of watched folders is reached: " << unwatched << " folders of "
                  << cacheFolder << " are not watched while the game runs." << std::endl;
    }
}

void MainWindowViewModel::KillGame() {
    if (auto process = GameProcess()) {
        process->KillTree();
    }
}

void MainWindowViewModel::OnChanged(const Platform::ChangeReport& change) {
    // Nothing waits for this handler, so its failures end here.
    try {
        if (tamperDetected_.load()) {
            return;
        }
        const std::string fullPath = change.FullPath.string();
        if (!Platform::FileExists(fullPath)) {
            return;
        }
        if (change.Name == ".FileCatalog.lkfc") {
            KillGame();
            return;
        }
        const auto separator = change.Name.find_last_of(Platform::DirectorySeparator);
        const std::string key =
            separator == std::string::npos ? change.Name : change.Name.substr(separator + 1);
        const auto catalog = cacheCatalog_;
        if (!catalog || !catalog->Catalog()) {
            throw ArgumentNullError("Catalog", "FileCatalog.lkfc");
        }
        std::shared_ptr<TesselManifest::FileEntry> match;
        for (const auto& entry : *catalog->Catalog()) {
            if (entry && entry->FileName() && entry->FileName()->find(key) != std::string::npos) {
                match = entry;
                break;
            }
        }
        if (!match) {
            return;
        }
        // Reading a file to hash it is itself a read the watcher reports. A file whose content has not
        // changed since it last matched is not hashed again, so the watcher does not feed on its own reads.
        const auto stamp = Platform::StampOf(change.FullPath);
        {
            std::lock_guard lock(verifiedLock_);
            if (auto known = verified_.find(fullPath);
                known != verified_.end() && stamp && known->second == *stamp) {
                return;
            }
        }
        // Read beneath the watched folder without following a link: a link or a FIFO in a catalog file's
        // place does not match it.
        const std::string watchedFolder = fullPath.substr(0, fullPath.size() - change.Name.size());
        auto file = Platform::FileStream::OpenBeneath(watchedFolder, change.Name, HashBlockSize);
        if (file.Kind == Platform::BeneathKind::Missing) {
            return;
        }
        if (file.Kind == Platform::BeneathKind::RegularFile && match->FileHash() &&
            LarkspurCommon::LarkspurUtilities::CalcHash(*file.Stream) == *match->FileHash()) {
            if (stamp && Platform::StampOf(change.FullPath) == stamp) {
                std::lock_guard lock(verifiedLock_);
                verified_[fullPath] = *stamp;
            }
            return;
        }
        tamperDetected_.store(true);
        KillGame();
    } catch (const std::exception& error) {
        std::cout << FullErrorText(error) << std::endl;
    }
}

}  // namespace Corvane::Fenwick::ViewModels
