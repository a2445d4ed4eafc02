#include "common/InstalledPackage.h"

#include "RecordSupport.h"

namespace Corvane::LarkspurCommon {

InstalledPackage::InstalledPackage() : packageId_(std::string()), packageVersion_(0) {}

InstalledPackage::InstalledPackage(Text packageId, std::int64_t packageVersion)
    : packageId_(std::move(packageId)), packageVersion_(packageVersion) {}

std::string InstalledPackage::ToString() const {
    return Detail::TextForm("InstalledPackage")
        .Member("PackageId", packageId_)
        .Member("PackageVersion", packageVersion_)
        .Finish();
}

bool InstalledPackage::Equals(const InstalledPackage* other) const {
    if (other == this) {
        return true;
    }
    return other != nullptr && packageId_ == other->packageId_ && packageVersion_ == other->packageVersion_;
}

bool InstalledPackage::Equals(const std::any& value) const {
    return Equals(Detail::RecordIn<InstalledPackage>(value));
}

std::int32_t InstalledPackage::GetHashCode() const {
    return Detail::HashCode(typeid(InstalledPackage)).Add(packageId_).Add(packageVersion_).Result();
}

std::shared_ptr<InstalledPackage> InstalledPackage::Clone() const {
    return std::make_shared<InstalledPackage>(*this);
}

}  // namespace Corvane::LarkspurCommon
