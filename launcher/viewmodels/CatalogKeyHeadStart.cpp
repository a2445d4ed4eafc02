/*
 * Reads the cache's protected catalog with a key whose derivation can begin early, from a salt an
 * earlier run remembered or from a newly written catalog. UseHints and StartFromFile start
 * derivations in keys_; Load takes the key for the file's salt, reads the catalog, and hands a new
 * salt to the hints on a background thread. hints_ and remembered_ are shared under lock_.
 */
#include "viewmodels/CatalogKeyHeadStart.h"

#include "services/CatalogHints.h"
#include "services/Utilities.h"

namespace Corvane::Fenwick::ViewModels {

using LarkspurCommon::FileCatalog;
using LarkspurCommon::LarkspurUtilities;
using LarkspurCommon::ProtectedFileSalt;

CatalogKeyHeadStart::CatalogKeyHeadStart(std::string programFolder)
    : programFolder_(std::move(programFolder)), keys_(&LarkspurUtilities::DeriveFileCatalogKey) {}

void CatalogKeyHeadStart::UseHints(std::shared_ptr<const CatalogHints> hints, bool startDerivation) {
    std::optional<ProtectedFileSalt> salt;
    if (hints) {
        salt = hints->Read(programFolder_);
    }
    {
        const std::lock_guard hold(lock_);
        hints_ = std::move(hints);
        remembered_ = salt;
    }
    // remembered_ is set even when no derivation starts, so Load does not rewrite an unchanged
    // salt.
    if (salt && startDerivation) {
        keys_.Start(*salt);
    }
}

void CatalogKeyHeadStart::StartFromFile(const std::string& catalogPath) {
    if (const auto salt = LarkspurUtilities::ReadProtectedFileSalt(catalogPath)) {
        keys_.Start(*salt);
    }
}

std::shared_ptr<FileCatalog> CatalogKeyHeadStart::Load(const std::string& catalogPath) {
    const auto salt = LarkspurUtilities::ReadProtectedFileSalt(catalogPath);
    auto key = keys_.Take(salt);
    auto catalog = Utilities::LoadCatalogAsync(catalogPath, std::move(key)).get();

    // Only a salt that opened its catalog is worth remembering.
    std::shared_ptr<const CatalogHints> hints;
    {
        const std::lock_guard hold(lock_);
        // A catalog without a salt, or with the salt already remembered, writes no hint.
        if (salt && remembered_ != salt) {
            hints = hints_;
            remembered_ = salt;
        }
    }
    if (hints) {
        // Off the launch's path: the game need not wait for the file system.
        auto remembering = std::async(
            std::launch::async,
            [hints, programFolder = programFolder_, salt = *salt] { hints->Remember(programFolder, salt); });
        // Assigning over an unfinished std::async future waits for the previous write to end.
        const std::lock_guard hold(lock_);
        remembering_ = std::move(remembering);
    }
    return catalog;
}

}  // namespace Corvane::Fenwick::ViewModels
