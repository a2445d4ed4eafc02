// What the launcher remembers from one run to the next about each game's file catalog: the salt in its
// header. The cache folder, and with it the catalog, is known only once the configuration has been read, and
// both keys take as long to derive; with the salt remembered, the catalog's key is derived beside the
// configuration's. The catalog comes from the game's packages, so its salt stays the same from run to run,
// whether the cache is temporary or kept.
//
// A hint and nothing more: the salt is no secret (it stands in the clear in the catalog's header), a read
// uses a key derived from it only when it is the salt of the file being read, and anything else standing in
// a hint's place (nothing, a link, a FIFO, a folder, damaged or huge content) counts as no hint. The worst a
// wrong hint costs is one wasted derivation on another processor.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/LarkspurUtilities.h"

namespace Platform {
class KnownFolders;
}

namespace Corvane::Fenwick {

class CatalogHints {
public:
    // Hints are kept in folder, which is created when the first one is written.
    explicit CatalogHints(std::string folder);

    // The launcher's own folder under the user's cache root: "fenwick/catalog-hints". nullptr when there is
    // no cache root.
    static std::shared_ptr<CatalogHints> ForUser(const Platform::KnownFolders& folders);

    // The salt remembered for the game in programFolder; none when there is no readable hint. Never fails
    // and never waits on anything but a small regular file.
    std::optional<LarkspurCommon::ProtectedFileSalt> Read(const std::string& programFolder) const;

    // Remembers salt for the game in programFolder, replacing the hint whole in one step. Failures are
    // swallowed: the next run then derives the catalog's key after the configuration's, as without a hint.
    void Remember(const std::string& programFolder, const LarkspurCommon::ProtectedFileSalt& salt) const;

    // The file that holds the hint of the game in programFolder, named by a digest of the folder's path.
    std::string PathFor(const std::string& programFolder) const;

private:
    std::string folder_;
};

}  // namespace Corvane::Fenwick
