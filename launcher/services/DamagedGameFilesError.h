// The cache's files differ from the catalog right after the packages were installed: the packages themselves
// are damaged (a copy gone bad on disk or in a download), so installing from them again would give the same
// bytes.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/Explained.h"

namespace Corvane::Fenwick {

class DamagedGameFilesError : public std::runtime_error, public Platform::Explained {
public:
    // file (relative to GameData, as the catalog names it) landed from the package at packagePath with bytes
    // the catalog does not list.
    static DamagedGameFilesError Differs(const std::string& packagePath, const std::string& file) {
        return {"The game's files are damaged: \"" + file + "\" from the game data package \"" + packagePath +
                    "\" is not what the game expects. Please re-install or re-download the game.",
                "GameFileDamaged",
                {packagePath, file}};
    }
    // The catalog lists file, but no package brought it.
    static DamagedGameFilesError NotInPackages(const std::string& file) {
        return {"The game's files are damaged: \"" + file +
                    "\" is missing from the game data packages. Please re-install or re-download the game.",
                "GameFileNotInPackages",
                {file}};
    }

private:
    DamagedGameFilesError(const std::string& what, std::string messageId, std::vector<std::string> arguments)
        : std::runtime_error(what), Platform::Explained(std::move(messageId), std::move(arguments)) {}
};

}  // namespace Corvane::Fenwick
