// Builds a whole game folder for the launcher: the launcher itself, a game runtime, the protected
// configuration, one base package with the game data and its protected catalog. Used by the end-to-end test
// and by the demo.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/PackageWriter.h"

namespace Support {

struct DemoGameOptions {
    std::filesystem::path folder;       // the program folder to fill (created)
    std::filesystem::path launcher;     // the launcher program, copied in as "fenwick"
    std::filesystem::path gameRuntime;  // the game runtime, copied in as "nw"
    std::string gameName = "Fenwick Demo";
    std::string manifestPassword;
    std::string catalogPassword;
    std::string packagePassword;  // blank: the package is not encrypted
    std::string packageIv;
    bool strictCacheIntegrity = false;
    std::string extraArgs = "--demo";
    bool useTemporaryCache = true;
    std::string cacheFolderPath;  // under the cache root, when the cache is not temporary
    bool allowQuickLoad = false;
    // A data file "bulk.bin" of this many zero bytes: a package that expands far beyond its own size and
    // takes a moment to install.
    std::uintmax_t bulkBytes = 0;
    // For benchmarks: this many bytes of game data more, in files of 1 MiB of random bytes that, like a
    // game's images and sounds, do not compress; the catalog lists them with the rest.
    std::uintmax_t randomBytes = 0;
    // A game's usual layout besides the demo data: this many folders under img/, audio/, data/ and js/, each
    // with files whose bare names stand in many folders and inside one another ("Hero.png", "a.png",
    // "data.png").
    std::size_t layoutFolders = 0;
    // Where the catalog stands in the package: after the data (as a writer that adds it last would) or
    // before.
    bool catalogFirst = false;
    // Entries added to the package as they stand, outside the catalog.
    std::vector<PackageEntry> extraEntries;
    // Game data files added to the package and listed in the catalog: name (bytes as they stand) and content.
    std::vector<std::pair<std::string, std::string>> extraFiles;
    // A package that lacks its catalog, as a vendor's packaging mistake would leave it.
    bool withoutCatalog = false;
    // Top-level settings of the configuration replaced by the given JSON text, e.g. {"bootInfo", "null"}.
    std::map<std::string, std::string> manifestOverrides;
};

// The game data files (relative to GameData) that the package holds besides its catalog.
std::vector<std::string> DemoGameDataFiles();

// The files (relative to GameData) of the usual layout over the given number of folders, as
// DemoGameOptions::layoutFolders lays them out.
std::vector<std::string> DemoGameLayoutFiles(std::size_t folders);

// The content of the file img/bulk/<index>.png that DemoGameOptions::randomBytes adds, for a game with at
// least (index + 1) MiB of them.
std::string DemoGameRandomFile(std::size_t index);

void WriteDemoGame(const DemoGameOptions& options);

}  // namespace Support
