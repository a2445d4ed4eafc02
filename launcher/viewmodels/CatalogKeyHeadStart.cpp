#include "viewmodels/CatalogKeyHeadStart.h"

#include <algorithm>
#include <chrono>

#include "services/CatalogHints.h"
#include "services/Utilities.h"

namespace Corvane::Fenwick::ViewModels {

using LarkspurCommon::FileCatalog;
using LarkspurCommon::LarkspurUtilities;
using LarkspurCommon::ProtectedFileSalt;

CatalogKeyHeadStart::CatalogKeyHeadStart(std::string programFolder)
    : programFolder_(std::move(programFolder)) {}

CatalogKeyHeadStart::~CatalogKeyHeadStart() {
    for (auto& pending : pending_) {
        pending.key.wait();
    }
}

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
    if (salt && startDerivation) {
        Start(*salt);
    }
}

void CatalogKeyHeadStart::StartFromFile(const std::string& catalogPath) {
    if (const auto salt = LarkspurUtilities::ReadProtectedFileSalt(catalogPath)) {
        Start(*salt);
    }
}

void CatalogKeyHeadStart::Start(const ProtectedFileSalt& salt) {
    const std::lock_guard hold(lock_);
    if (std::any_of(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.salt == salt; })) {
        return;
    }
    pending_.push_back({salt, std::async(std::launch::async, [salt] {
                                  return LarkspurUtilities::DeriveFileCatalogKey(salt);
                              }).share()});
}

std::shared_ptr<FileCatalog> CatalogKeyHeadStart::Load(const std::string& catalogPath) {
    const auto salt = LarkspurUtilities::ReadProtectedFileSalt(catalogPath);
    std::shared_future<Key> match;
    {
        const std::lock_guard hold(lock_);
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (salt && it->salt == *salt) {
                match = it->key;
                it = pending_.erase(it);
            } else if (it->key.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
                it = pending_.erase(it);  // a key for another salt, wiped now
            } else {
                ++it;  // still being derived: let go by a later Load once it ends, or by the destructor
            }
        }
    }
    Key key = match.valid() ? match.get() : nullptr;
    match = {};
    auto catalog = Utilities::LoadCatalogAsync(catalogPath, std::move(key)).get();

    // Only a salt that opened its catalog is worth remembering.
    std::shared_ptr<const CatalogHints> hints;
    {
        const std::lock_guard hold(lock_);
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
        const std::lock_guard hold(lock_);
        remembering_ = std::move(remembering);
    }
    return catalog;
}

}  // namespace Corvane::Fenwick::ViewModels
