// The cache holds no FileCatalog.lkfc: nothing to check the game's data against, wherever the catalog is
// wanted (the check of a cache that is up to date, the check of freshly installed files, the watch). The
// packages bring the catalog, so a cache without it would only be rebuilt into the same state.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/Explained.h"
#include "services/LauncherFiles.h"

namespace Corvane::Fenwick {

class CatalogMissingError : public std::runtime_error, public Platform::Explained {
public:
    // gameDataFolder: the folder that should hold the catalog.
    explicit CatalogMissingError(const std::string& gameDataFolder)
        : std::runtime_error(std::string("The game's file catalog ") + LauncherFiles::Catalog +
                             " is missing from \"" + gameDataFolder +
                             "\". Please re-install or re-download the game."),
          Platform::Explained("CatalogMissing", {gameDataFolder}) {}
};

}  // namespace Corvane::Fenwick
