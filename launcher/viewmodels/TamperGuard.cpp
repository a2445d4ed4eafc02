#include "viewmodels/TamperGuard.h"

#include <algorithm>
#include <iostream>

#include "common/FileCatalog.h"
#include "core/ErrorText.h"
#include "platform/ChangeWatcher.h"
#include "platform/FileStream.h"
#include "platform/Paths.h"
#include "services/ArgumentNullError.h"
#include "services/LauncherFiles.h"
#include "services/PathRules.h"
#include "viewmodels/FileCheckStatus.h"

namespace Corvane::Fenwick::ViewModels {

using LarkspurCommon::FileCatalog;
using LarkspurCommon::TesselManifest;

TamperGuard::TamperGuard(std::function<void()> endGame) : endGame_(std::move(endGame)) {}

TamperGuard::~TamperGuard() {
    StopWatching();
}

void TamperGuard::Watch(const std::string& cacheFolder, std::shared_ptr<FileCatalog> catalog) {
    const std::lock_guard lock(watcherLock_);
    catalog_ = std::move(catalog);
    if (catalog_ && catalog_->Catalog()) {
        // Before the game starts, so its first reads do not wait for it.
        const std::lock_guard indexLock(indexLock_);
        Index(catalog_->Catalog());
    }
    auto watcher = std::make_unique<Platform::ChangeWatcher>(cacheFolder);
    watcher->SetChanged([this](const Platform::ChangeReport& change) { OnChanged(change, catalog_.get()); });
    watcher_ = std::move(watcher);
    // Reports are hints that may be lost at any time; a watcher the system has no room for loses them all,
    // which is no reason to keep the player from the game.
    try {
        watcher_->SetReporting(true);
    } catch (const Platform::WatchLimitError& error) {
        std::cout << error.what() << ". The system's limit of watched folders is reached, so the game starts "
                  << "without its cache being watched." << std::endl;
        return;
    }
    if (const auto unwatched = watcher_->UnwatchedFolders(); unwatched > 0) {
        std::cout << "The system's limit of watched folders is reached: " << unwatched << " folders of "
                  << cacheFolder << " are not watched while the game runs." << std::endl;
    }
}

void TamperGuard::StopReporting() {
    const std::lock_guard lock(watcherLock_);
    if (watcher_) {
        watcher_->SetReporting(false);
    }
}

void TamperGuard::StopWatching() {
    const std::lock_guard lock(watcherLock_);
    watcher_.reset();
}

void TamperGuard::Index(const LarkspurCommon::SharedList<TesselManifest::FileEntry>& list) {
    if (index_.list == list) {
        return;
    }
    // Keyed as the cache check finds each entry's file beneath GameData, so a name with "." steps or doubled
    // separators names the same file, and a rooted name or one with ".." names no file of the cache. Where
    // several entries name one file, the first in list order stands for it.
    index_ = {list, {}, {}};
    index_.places.reserve(list->size());
    for (std::size_t place = 0; place < list->size(); ++place) {
        const auto& entry = (*list)[place];
        if (!entry || !entry->FileName()) {
            continue;
        }
        if (auto key = WatchedName(entry->FileName())) {
            index_.places.try_emplace(std::move(*key), place);
        }
    }
}

std::optional<std::string> TamperGuard::WatchedName(const LarkspurCommon::Text& fileName) {
    const auto name = PathRules::NameBeneath(fileName);
    if (!name) {
        return std::nullopt;
    }
    std::string key = PathRules::Convert(*name, "FileName");
    return std::string(LauncherFiles::GameDataFolder) + Platform::DirectorySeparator + key;
}

void TamperGuard::Trust(const TesselManifest::FileEntry& entry, const Platform::FileStamp& stamp) {
    if (!entry.FileName()) {
        return;
    }
    if (auto key = WatchedName(entry.FileName())) {
        const std::lock_guard lock(verifiedLock_);
        verified_[std::move(*key)] = stamp;
    }
}

std::shared_ptr<TesselManifest::FileEntry> TamperGuard::EntryFor(const std::string& name,
                                                                 const FileCatalog& catalog) {
    const auto& list = catalog.Catalog();
    const std::lock_guard lock(indexLock_);
    Index(list);
    const auto found = index_.places.find(name);
    // Taken from the list at its place, not kept in the index: the entry is whatever the catalog holds.
    return found == index_.places.end() || found->second >= list->size() ? nullptr : (*list)[found->second];
}

std::vector<TamperGuard::Listed> TamperGuard::EntriesAtOrBeneath(const std::string& name,
                                                                 const FileCatalog& catalog) {
    const auto& list = catalog.Catalog();
    const std::lock_guard lock(indexLock_);
    Index(list);
    // Ordered only once something is put in the cache, which the game itself hardly ever does: sorting a
    // large catalog's paths would otherwise delay every start.
    if (index_.ordered.size() != index_.places.size()) {
        // Views of the map's keys, which stay where they are for as long as the map holds them.
        index_.ordered.clear();
        index_.ordered.reserve(index_.places.size());
        for (const auto& [key, place] : index_.places) {
            index_.ordered.emplace_back(key, place);
        }
        std::sort(index_.ordered.begin(), index_.ordered.end());
    }
    std::vector<Listed> found;
    const auto take = [&](std::string_view key, std::size_t place) {
        if (place < list->size()) {
            found.push_back({std::string(key), (*list)[place]});
        }
    };
    if (const auto file = index_.places.find(name); file != index_.places.end()) {
        take(file->first, file->second);
    }
    // Paths beneath a folder follow one another in their order, from the folder's name and a separator on.
    const std::string prefix = name.empty() ? name : name + Platform::DirectorySeparator;
    for (auto at = std::lower_bound(index_.ordered.begin(), index_.ordered.end(),
                                    std::pair<std::string_view, std::size_t>(prefix, 0));
         at != index_.ordered.end() && at->first.starts_with(prefix); ++at) {
        take(at->first, at->second);
    }
    return found;
}

bool TamperGuard::PlacedOrRemovedMismatches(const Platform::ChangeReport& change,
                                            const FileCatalog& catalog) {
    // A read through a link is reported in the target's folder, if at all, so whatever now stands at a path
    // of the catalog is judged as it appears, not when the game reads it: a link, a FIFO, a folder in a
    // file's place, a folder on the way that is a link or is gone, or a missing file all end the game.
    const std::string fullPath = change.FullPath.string();
    const std::string watchedFolder = fullPath.substr(0, fullPath.size() - change.Name.size());
    for (const auto& [name, entry] : EntriesAtOrBeneath(change.Name, catalog)) {
        // Named as the watcher names the file's reads.
        const auto path = std::filesystem::path(watchedFolder) / name;
        const auto stamp = Platform::StampOf(path);
        if (CheckFileBeneath(watchedFolder, name, entry ? entry->FileHash() : std::nullopt) !=
            FileCheckStatus::Ok) {
            return true;
        }
        // The check's own read is reported in turn; a file that stayed as it was need not be hashed again.
        if (stamp && Platform::StampOf(path) == stamp) {
            std::lock_guard lock(verifiedLock_);
            verified_[std::string(name)] = *stamp;
        }
    }
    return false;
}

void TamperGuard::OnChanged(const Platform::ChangeReport& change, const FileCatalog* catalog) {
    // Nothing waits for this handler, so its failures end here.
    try {
        if (tamperDetected_.load()) {
            return;
        }
        if (change.Kind != Platform::ChangeKind::Read) {
            if (catalog == nullptr || !catalog->Catalog()) {
                throw ArgumentNullError("Catalog", LauncherFiles::Catalog);
            }
            if (PlacedOrRemovedMismatches(change, *catalog)) {
                tamperDetected_.store(true);
                endGame_();
            }
            return;
        }
        const std::string fullPath = change.FullPath.string();
        if (!Platform::FileExists(fullPath)) {
            return;
        }
        if (change.Name == std::string(".") + LauncherFiles::Catalog) {
            endGame_();
            return;
        }
        if (catalog == nullptr || !catalog->Catalog()) {
            throw ArgumentNullError("Catalog", LauncherFiles::Catalog);
        }
        // Judged only by the entry for this very file: a file of the same name in another folder has a
        // digest of its own.
        const auto match = EntryFor(change.Name, *catalog);
        if (!match) {
            return;
        }
        // Reading a file to hash it is itself a read the watcher reports. A file whose content has not
        // changed since it last matched is not hashed again, so the watcher does not feed on its own reads.
        const auto stamp = Platform::StampOf(change.FullPath);
        {
            std::lock_guard lock(verifiedLock_);
            if (auto known = verified_.find(change.Name);
                known != verified_.end() && stamp && known->second == *stamp) {
                return;
            }
        }
        // Read beneath the watched folder without following a link: a link or a FIFO in a catalog file's
        // place does not match it.
        const std::string watchedFolder = fullPath.substr(0, fullPath.size() - change.Name.size());
        switch (CheckFileBeneath(watchedFolder, change.Name, match->FileHash())) {
            case FileCheckStatus::Missing:
                return;
            case FileCheckStatus::Ok:
                if (stamp && Platform::StampOf(change.FullPath) == stamp) {
                    std::lock_guard lock(verifiedLock_);
                    verified_[change.Name] = *stamp;
                }
                return;
            case FileCheckStatus::Corrupt:
                break;
        }
        tamperDetected_.store(true);
        endGame_();
    } catch (const std::exception& error) {
        // Every read is reported, so a failure that holds for every report (a catalog without its list) would
        // otherwise repeat once per file the game reads.
        const std::string text = FullErrorText(error);
        const std::lock_guard lock(verifiedLock_);
        if (written_.insert(text).second) {
            std::cout << text << std::endl;
        }
    }
}

}  // namespace Corvane::Fenwick::ViewModels
