// The names of the launcher's own files and folders, spelt here once: in paths, and in the texts that tell
// the player which file is at fault.
#pragma once

namespace Corvane::Fenwick::LauncherFiles {

// The game's configuration, in the program folder.
inline constexpr const char* Configuration = "GameConfig.lkcf";
// The folder of the game's data in the cache folder.
inline constexpr const char* GameDataFolder = "GameData";
// The catalog of the game's data, in that folder.
inline constexpr const char* Catalog = "FileCatalog.lkfc";
// The folder of the splash image and icon, in the program folder.
inline constexpr const char* BootAssetsFolder = "BootAssets";
// The list of the packages installed in the cache folder.
inline constexpr const char* InstalledList = "InstalledPackagesList.json";
// The mark of a cache folder that the launcher made, in that folder: the sign that the whole folder is the
// launcher's to delete. The launcher and its game hold it as a claim while they run.
inline constexpr const char* CacheMarker = ".fenwick-cache";

}  // namespace Corvane::Fenwick::LauncherFiles
