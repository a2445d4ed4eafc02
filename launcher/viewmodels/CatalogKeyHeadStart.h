// Derives the key of the cache's file catalog ahead of the catalog's read, on threads of its own, so that the
// costly derivation runs beside other work: beside the configuration's read from the salt an earlier run
// remembered, and beside the rest of an install from the catalog the install has just written. The read
// takes a key derived ahead only when it is for the salt of the file it reads, and derives anew otherwise, so
// nothing the player sees depends on it. Safe to use from several threads.
#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/FileCatalog.h"
#include "common/LarkspurUtilities.h"

namespace Corvane::Fenwick {
class CatalogHints;
}

namespace Corvane::Fenwick::ViewModels {

class CatalogKeyHeadStart {
public:
    // programFolder names the game whose salt is remembered.
    explicit CatalogKeyHeadStart(std::string programFolder);
    CatalogKeyHeadStart(const CatalogKeyHeadStart&) = delete;
    CatalogKeyHeadStart& operator=(const CatalogKeyHeadStart&) = delete;
    // Waits for derivations still running; every key is wiped as it goes, used or not.
    ~CatalogKeyHeadStart();

    // Keeps hints to remember the salt of the catalog that Load reads, and when startDerivation is true
    // starts deriving the key for the salt they remember for this game, if any. hints may be nullptr: nothing
    // is remembered then.
    void UseHints(std::shared_ptr<const CatalogHints> hints, bool startDerivation);

    // Starts deriving the key for the catalog that now stands at catalogPath. A key for the same salt
    // started earlier serves instead.
    void StartFromFile(const std::string& catalogPath);

    // Utilities::LoadCatalogAsync of catalogPath, with the key derived ahead for the file's salt when there
    // is one; afterwards the salt is remembered for the next run, on a thread of its own. Keys for other
    // salts are let go (those still being derived, by a later Load once they end, or on destruction), so the
    // read never waits for a wasted derivation.
    std::shared_ptr<LarkspurCommon::FileCatalog> Load(const std::string& catalogPath);

private:
    using Key = std::shared_ptr<const LarkspurCommon::ProtectedFileKey>;
    struct Pending {
        LarkspurCommon::ProtectedFileSalt salt;
        std::shared_future<Key> key;
    };

    void Start(const LarkspurCommon::ProtectedFileSalt& salt);

    const std::string programFolder_;
    std::mutex lock_;
    std::shared_ptr<const CatalogHints> hints_;
    std::optional<LarkspurCommon::ProtectedFileSalt> remembered_;
    std::vector<Pending> pending_;
    // The hint being written for the next run; waited for on destruction.
    std::future<void> remembering_;
};

}  // namespace Corvane::Fenwick::ViewModels
