#include "common/Package.h"

#include <utility>

#include "RecordFields.h"

namespace Corvane::LarkspurCommon {

Package::Package(Text packageId, Text packageLocation, std::int64_t packageVersion)
    : packageId_(std::move(packageId)),
      packageLocation_(std::move(packageLocation)),
      packageVersion_(packageVersion) {}

std::string Package::ToString() const {
    return Detail::TextOf(*this);
}

bool Package::Equals(const Package* other) const {
    return Detail::FieldsEqual(*this, other);
}

bool Package::Equals(const std::any& value) const {
    return Equals(Detail::RecordIn<Package>(value));
}

std::int32_t Package::GetHashCode() const {
    return Detail::HashOf(*this);
}

std::shared_ptr<Package> Package::Clone() const {
    return std::make_shared<Package>(*this);
}

}  // namespace Corvane::LarkspurCommon
