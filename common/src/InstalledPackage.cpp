/*
 * Constructs installed-package records, either empty with version 0 or from a given id and
 * version.
 */
#include "common/InstalledPackage.h"

namespace Corvane::LarkspurCommon {

InstalledPackage::InstalledPackage() : packageId_(std::string()), packageVersion_(0) {}

InstalledPackage::InstalledPackage(Text packageId, std::int64_t packageVersion)
    : packageId_(std::move(packageId)), packageVersion_(packageVersion) {}

}  // namespace Corvane::LarkspurCommon
