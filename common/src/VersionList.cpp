#include "common/VersionList.h"

#include "RecordSupport.h"

namespace Corvane::LarkspurCommon {

namespace {
constexpr std::string_view InstalledPackageListText = "List<InstalledPackage>";
}  // namespace

VersionList::VersionList()
    : basePackages_(std::make_shared<SharedList<InstalledPackage>::element_type>()),
      addOnPackages_(std::make_shared<SharedList<InstalledPackage>::element_type>()),
      isDLEEncrypted_(false) {}

std::string VersionList::ToString() const {
    return Detail::TextForm("VersionList")
        .List("BasePackages", basePackages_, InstalledPackageListText)
        .List("AddOnPackages", addOnPackages_, InstalledPackageListText)
        .Member("IsDLEEncrypted", isDLEEncrypted_)
        .Finish();
}

bool VersionList::Equals(const VersionList* other) const {
    if (other == this) {
        return true;
    }
    return other != nullptr && Detail::SameList(basePackages_, other->basePackages_) &&
           Detail::SameList(addOnPackages_, other->addOnPackages_) &&
           isDLEEncrypted_ == other->isDLEEncrypted_;
}

bool VersionList::Equals(const std::any& value) const {
    return Equals(Detail::RecordIn<VersionList>(value));
}

std::int32_t VersionList::GetHashCode() const {
    return Detail::HashCode(typeid(VersionList))
        .List(basePackages_)
        .List(addOnPackages_)
        .Add(isDLEEncrypted_)
        .Result();
}

std::shared_ptr<VersionList> VersionList::Clone() const {
    return std::make_shared<VersionList>(*this);
}

}  // namespace Corvane::LarkspurCommon
