/*
 * Builds a package record from its id, location and version, moving both texts into the members.
 */
#include "common/Package.h"

#include <utility>

namespace Corvane::LarkspurCommon {

Package::Package(Text packageId, Text packageLocation, std::int64_t packageVersion)
    : packageId_(std::move(packageId)),
      packageLocation_(std::move(packageLocation)),
      packageVersion_(packageVersion) {}

}  // namespace Corvane::LarkspurCommon
