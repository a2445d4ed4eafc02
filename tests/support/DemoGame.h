// Builds a whole game folder for the launcher: the launcher itself, a game runtime, the protected
// configuration, one base package with the game data and its protected catalog. Used by the end-to-end test
// and by the demo.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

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
};

// The game data files (relative to GameData) that the package holds besides its catalog.
std::vector<std::string> DemoGameDataFiles();

void WriteDemoGame(const DemoGameOptions& options);

}  // namespace Support
