#include "services/ConfigurationKeyHeadStart.h"

namespace Corvane::Fenwick {

using LarkspurCommon::LarkspurUtilities;
using LarkspurCommon::ProtectedFileKey;

ConfigurationKeyHeadStart::ConfigurationKeyHeadStart(const std::string& configPath)
    : keys_(&LarkspurUtilities::DeriveManifestKey) {
    if (const auto salt = LarkspurUtilities::ReadProtectedFileSalt(configPath)) {
        started_ = keys_.Start(*salt);
    }
}

std::shared_ptr<const ProtectedFileKey> ConfigurationKeyHeadStart::Take(const std::string& path) {
    // Another file may stand there now (or none): the read then derives the key for what it finds.
    return keys_.Take(started_ ? LarkspurUtilities::ReadProtectedFileSalt(path) : std::nullopt);
}

}  // namespace Corvane::Fenwick
