#include "services/CacheFolder.h"

#include <functional>
#include <iostream>
#include <system_error>

#include "platform/FolderRemoval.h"
#include "platform/Paths.h"
#include "platform/PrivateFolder.h"
#include "platform/RandomFileName.h"
#include "services/LauncherFiles.h"
#include "services/PathRules.h"

namespace Corvane::Fenwick {

namespace fs = std::filesystem;

namespace {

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

// Deletes a folder with everything in it, and a file or a link as itself; nothing when nothing is there.
void RemoveEntry(const fs::path& entry) {
    std::error_code gone;
    if (fs::symlink_status(entry, gone).type() == fs::file_type::directory) {
        Platform::RemoveFolderTree(entry);
    } else {
        fs::remove(entry);
    }
}

}  // namespace

CacheFolder::CacheFolder(std::string path, std::shared_ptr<const Platform::KnownFolders> folders)
    : path_(std::move(path)), folders_(std::move(folders)) {}

void CacheFolder::CreateWhenMissing() {
    if (Platform::FolderExists(path_)) {
        return;
    }
    auto folder = fs::path(path_);
    if (!folder.has_filename()) {
        folder = folder.parent_path();
    }
    fs::create_directories(folder.parent_path());
    // Only a folder made here is marked, and only a marked folder is ever deleted whole (see Delete).
    // A path that only looked missing ("missing/../Documents") names a folder that was there before.
    // The game's data lands here decrypted: the folder is the player's alone from its first moment.
    if (Platform::CreatePrivateFolder(folder)) {
        claim_ =
            Platform::FolderClaim::Create(PathRules::Join(path_, LauncherFiles::CacheMarker),
                                          "This folder is a game's data cache, made by its launcher. "
                                          "Clearing the cache deletes the folder with everything in it.\n");
    }
}

bool CacheFolder::IsMarked() const {
    std::error_code error;
    return fs::symlink_status(PathRules::Join(path_, LauncherFiles::CacheMarker), error).type() ==
           fs::file_type::regular;
}

bool CacheFolder::IsLaunchersOwn() const {
    std::error_code error;
    return IsMarked() && !fs::is_symlink(path_, error) && !error;
}

void CacheFolder::KeepPrivate() const {
    // A cache made by an earlier version may be open to every account; one of the launcher's own (marked,
    // and not a link to somewhere else) is closed again before more decrypted data goes into it.
    if (IsLaunchersOwn()) {
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace);
    }
}

void CacheFolder::RefuseUnsafeCacheFolder() const {
    const auto folder = Resolved(path_);
    if (Platform::IsFileSystemRoot(folder)) {
        throw UnsafeCacheFolderError(path_, "it is the root of a file system.", "IsFileSystemRoot");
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
            throw UnsafeCacheFolderError(path_, itself, std::string("Is") + name);
        }
        if (Holds(folder, resolvedKnown)) {
            throw UnsafeCacheFolderError(path_, holder, std::string("Holds") + name);
        }
    }
}

std::vector<fs::path> CacheFolder::LauncherEntriesOfUnmarkedCache() const {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(path_)) {
        const auto name = entry.path().filename();
        const auto type = entry.symlink_status().type();
        if ((name == LauncherFiles::GameDataFolder && type == fs::file_type::directory) ||
            (name == LauncherFiles::InstalledList && type == fs::file_type::regular)) {
            entries.push_back(entry.path());
            continue;
        }
        throw UnsafeCacheFolderError(path_,
                                     "the launcher did not create it, and it holds files that are not the "
                                     "game's.",
                                     "HoldsOtherFiles");
    }
    return entries;
}

void CacheFolder::RemoveAbandonedTemporaryCaches() const {
    const fs::path temporary = folders_->TemporaryFolder();
    std::error_code error;
    for (fs::directory_iterator entry(temporary, error), end; !error && entry != end;
         entry.increment(error)) {
        // Only folders named and marked as temporary caches whose claim nobody holds any more.
        std::error_code ignored;
        if (!Platform::IsRandomFileName(entry->path().filename().string()) ||
            entry->symlink_status(ignored).type() != fs::file_type::directory ||
            entry->path() == fs::path(path_)) {
            continue;
        }
        const auto mark = entry->path() / LauncherFiles::CacheMarker;
        if (fs::symlink_status(mark, ignored).type() == fs::file_type::not_found) {
            // A launcher that could not write the mark (no free inode, say) left the folder without one, and
            // nothing in it: such a folder is taken once it is old enough that no launcher can still be
            // writing its mark, and only while it is empty.
            Platform::RemoveStaleEmptyFolder(entry->path(), AbandonedClaimAge);
            continue;
        }
        if (!Platform::FolderClaim::IsAbandoned(mark, AbandonedClaimAge)) {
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

void CacheFolder::Delete() {
    if (!Platform::FolderExists(path_)) {
        return;
    }
    std::error_code ignored;
    if (fs::is_symlink(path_, ignored)) {
        // A link in the cache folder's place is removed as a link; nothing it points to is touched.
        Platform::RemoveFolderTree(path_);
        return;
    }
    RefuseUnsafeCacheFolder();
    const bool marked = IsMarked();
    // A folder the launcher did not create may be a folder of the player's own that the configuration
    // names by mistake, or a cache made before folders were marked. Only the launcher's own entries go,
    // and only when nothing else is there (known before anything is deleted); the folder itself stays.
    const auto ownEntries = marked ? std::vector<fs::path>() : LauncherEntriesOfUnmarkedCache();
    // The list vouches for everything else here, so it goes first: a deletion cut short at any later step
    // leaves a cache that the next start installs afresh, never one it trusts.
    RemoveEntry(PathRules::Join(path_, LauncherFiles::InstalledList));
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
    for (const auto& entry : fs::directory_iterator(path_)) {
        if (entry.path().filename() != LauncherFiles::CacheMarker) {
            entries.push_back(entry.path());
        }
    }
    for (const auto& entry : entries) {
        RemoveEntry(entry);
    }
    Platform::RemoveFolderTree(path_);
}

}  // namespace Corvane::Fenwick
