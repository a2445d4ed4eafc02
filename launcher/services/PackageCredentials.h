// The configured package password and IV text, by name. IMetadataHandler::GetPackageCredentials hands them
// over as a two-element array; the package manager names them at once.
#pragma once

#include <array>

#include "common/RecordTypes.h"

namespace Corvane::Fenwick {

struct PackageCredentials {
    LarkspurCommon::Text password;
    LarkspurCommon::Text ivText;

    // pair: [0] the password, [1] the IV text, as GetPackageCredentials gives them.
    static PackageCredentials FromPair(const std::array<LarkspurCommon::Text, 2>& pair) {
        return {pair[0], pair[1]};
    }
};

}  // namespace Corvane::Fenwick
