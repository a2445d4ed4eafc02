// The key head start of the cache's file catalog: the key is derived beside the configuration's read from the
// salt an earlier run remembered, and beside the rest of an install from the catalog the install has just
// written; the salt of each catalog read is remembered for the next run. Safe to use from several threads.
#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/FileCatalog.h"
#include "common/LarkspurUtilities.h"
#include "services/KeyHeadStart.h"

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
    ~CatalogKeyHeadStart() = default;

    // Keeps hints to remember the salt of the catalog that Load reads, and when startDerivation is true
    // starts deriving the key for the salt they remember for this game, if any. hints may be nullptr: nothing
    // is remembered then.
    void UseHints(std::shared_ptr<const CatalogHints> hints, bool startDerivation);

    // Starts deriving the key for the catalog that now stands at catalogPath. A key for the same salt
    // started earlier serves instead.
    void StartFromFile(const std::string& catalogPath);

    // Utilities::LoadCatalogAsync of catalogPath, with the key derived ahead for the file's salt when there
    // is one; afterwards the salt is remembered for the next run, on a thread of its own. Keys for other
    // salts are let go (wiped as their derivations end), so the read never waits for a wasted derivation.
    std::shared_ptr<LarkspurCommon::FileCatalog> Load(const std::string& catalogPath);

private:
    const std::string programFolder_;
    std::mutex lock_;
    std::shared_ptr<const CatalogHints> hints_;
    std::optional<LarkspurCommon::ProtectedFileSalt> remembered_;
    KeyHeadStart keys_;
    // The hint being written for the next run; waited for on destruction.
    std::future<void> remembering_;
};

}  // namespace Corvane::Fenwick::ViewModels
