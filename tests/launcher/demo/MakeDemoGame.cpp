// Builds the demo game folder: make-demo-game <folder> <launcher program> <game runtime>.
// FENWICK_DEMO_GAME_NAME, when set, names the game instead of the default: the single-instance lock is one
// per user and game name, so demo runs that may overlap (tests of two builds at once) each need a name of
// their own.
#include <cstdlib>
#include <iostream>

#include "common/BuildPasswords.h"
#include "support/DemoGame.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: make-demo-game <folder> <launcher program> <game runtime>\n";
        return 2;
    }
    Support::DemoGameOptions options;
    options.folder = argv[1];
    options.launcher = argv[2];
    options.gameRuntime = argv[3];
    if (const char* name = std::getenv("FENWICK_DEMO_GAME_NAME"); name != nullptr && *name != '\0') {
        options.gameName = name;
    }
    options.manifestPassword = std::string(Corvane::LarkspurCommon::BuildPasswords::Manifest());
    options.catalogPassword = std::string(Corvane::LarkspurCommon::BuildPasswords::Catalog());
    options.packagePassword = "demo package password";
    options.packageIv = "demo iv";
    options.strictCacheIntegrity = true;
    try {
        Support::WriteDemoGame(options);
    } catch (const std::exception& error) {
        std::cerr << "make-demo-game: " << error.what() << '\n';
        return 1;
    }
    std::cout << options.folder.string() << '\n';
    return 0;
}
