#include "common/InstalledPackage.h"

#include "RecordFields.h"

namespace Corvane::LarkspurCommon {

InstalledPackage::InstalledPackage() : packageId_(std::string()), packageVersion_(0) {}

InstalledPackage::InstalledPackage(Text packageId, std::int64_t packageVersion)
    : packageId_(std::move(packageId)), packageVersion_(packageVersion) {}

std::string InstalledPackage::ToString() const {
    return Detail::TextOf(*this);
}

bool InstalledPackage::Equals(const InstalledPackage* other) const {
    return Detail::FieldsEqual(*this, other);
}

bool InstalledPackage::Equals(const std::any& value) const {
    return Equals(Detail::RecordIn<InstalledPackage>(value));
}

std::int32_t InstalledPackage::GetHashCode() const {
    return Detail::HashOf(*this);
}

std::shared_ptr<InstalledPackage> InstalledPackage::Clone() const {
    return std::make_shared<InstalledPackage>(*this);
}

}  // namespace Corvane::LarkspurCommon
