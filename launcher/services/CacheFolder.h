// The cache folder's safety. The cache holds the game's data decrypted, and deleting it deletes a whole
// folder that the configuration names: the folder is marked when the launcher makes it, kept the player's
// alone, and deleted whole only while it bears the mark and is none of the folders that must never go.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Explained.h"
#include "platform/FolderClaim.h"
#include "platform/KnownFolders.h"

namespace Corvane::Fenwick {

// The cache folder names something that must never be deleted wholesale, or a folder the launcher did not
// create; what() names the folder and the reason.
class UnsafeCacheFolderError : public std::runtime_error, public Platform::Explained {
public:
    // reasonId names the reason's sentence: "CacheFolder" and reasonId name the whole one.
    UnsafeCacheFolderError(const std::string& folder, const std::string& reason, const std::string& reasonId)
        : std::runtime_error("The cache folder \"" + folder + "\" was not deleted: " + reason),
          Platform::Explained("CacheFolder" + reasonId, {folder}),
          folder_(folder) {}

    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
};

class CacheFolder {
public:
    // How long a claim may go unheld while the launcher that made it is still taking it.
    static constexpr std::chrono::seconds AbandonedClaimAge{60};

    // folders gives the folders that Delete must never delete, and the temporary folder where abandoned
    // temporary caches lie; tests substitute their own.
    CacheFolder(std::string path, std::shared_ptr<const Platform::KnownFolders> folders);

    const std::string& Path() const { return path_; }

    // Creates the folder when there is none, the player's alone from its first moment, and marks it (holding
    // the claim for as long as this object lives) only when it was made here.
    void CreateWhenMissing();
    // Whether the folder is one the launcher made (and so may delete and rebuild whole): marked, and not a
    // link to somewhere else.
    bool IsLaunchersOwn() const;
    // Takes every other account's access to a cache folder of the launcher's own.
    void KeepPrivate() const;
    // Deletes the folder with everything in it; nothing happens when there is none. A folder that the
    // launcher did not create loses only the launcher's own entries, and nothing at all when it holds
    // anything else. The installed list goes first and the mark last.
    void Delete();
    // Deletes the temporary caches in the temporary folder that no running launcher or game holds any more,
    // and the empty folders of their name that never got their mark, once they are AbandonedClaimAge old.
    void RemoveAbandonedTemporaryCaches() const;

private:
    // Fails with UnsafeCacheFolderError when the folder is a file system's root, or is or holds one of the
    // folders that must never be deleted.
    void RefuseUnsafeCacheFolder() const;
    bool IsMarked() const;
    // The launcher's own entries (GameData, the list file) of a cache folder without the mark; fails with
    // UnsafeCacheFolderError when anything else is there.
    std::vector<std::filesystem::path> LauncherEntriesOfUnmarkedCache() const;

    std::string path_;
    std::shared_ptr<const Platform::KnownFolders> folders_;
    // The claim on the cache folder this run made.
    Platform::FolderClaim claim_;
};

}  // namespace Corvane::Fenwick
