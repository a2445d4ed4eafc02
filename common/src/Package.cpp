#include "common/Package.h"

#include <utility>

#include "RecordSupport.h"

namespace Corvane::LarkspurCommon {

Package::Package(Text packageId, Text packageLocation, std::int64_t packageVersion)
    : packageId_(std::move(packageId)),
      packageLocation_(std::move(packageLocation)),
      packageVersion_(packageVersion) {}

std::string Package::ToString() const {
    return Detail::TextForm("Package")
        .Member("PackageId", packageId_)
        .Member("PackageLocation", packageLocation_)
        .Member("PackageVersion", packageVersion_)
        .Finish();
}

bool Package::Equals(const Package* other) const {
    if (other == this) {
        return true;
    }
    return other != nullptr && packageId_ == other->packageId_ &&
           packageLocation_ == other->packageLocation_ && packageVersion_ == other->packageVersion_;
}

bool Package::Equals(const std::any& value) const {
    return Equals(Detail::RecordIn<Package>(value));
}

std::int32_t Package::GetHashCode() const {
    return Detail::HashCode(typeid(Package))
        .Add(packageId_)
        .Add(packageLocation_)
        .Add(packageVersion_)
        .Result();
}

std::shared_ptr<Package> Package::Clone() const {
    return std::make_shared<Package>(*this);
}

}  // namespace Corvane::LarkspurCommon
