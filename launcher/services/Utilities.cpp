#include "services/Utilities.h"

#include "common/LarkspurUtilities.h"

namespace Corvane::Fenwick {

using LarkspurCommon::LarkspurUtilities;

std::shared_ptr<LarkspurCommon::TesselManifest> Utilities::LoadManifestAsync(const std::string& path) {
    auto manifest = LarkspurUtilities::ReadEncryptedManifest(path, std::stop_token());
    return manifest ? manifest : std::make_shared<LarkspurCommon::TesselManifest>();
}

std::shared_ptr<LarkspurCommon::FileCatalog> Utilities::LoadCatalogAsync(const std::string& path) {
    auto catalog = LarkspurUtilities::ReadEncryptedFileCatalog(path, std::stop_token());
    if (catalog) {
        return catalog;
    }
    catalog = std::make_shared<LarkspurCommon::FileCatalog>();
    catalog->SetCatalog(
        std::make_shared<std::vector<std::shared_ptr<LarkspurCommon::TesselManifest::FileEntry>>>());
    return catalog;
}

}  // namespace Corvane::Fenwick
