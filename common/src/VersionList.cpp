#include "common/VersionList.h"

#include "RecordFields.h"

namespace Corvane::LarkspurCommon {

VersionList::VersionList()
    : basePackages_(std::make_shared<SharedList<InstalledPackage>::element_type>()),
      addOnPackages_(std::make_shared<SharedList<InstalledPackage>::element_type>()),
      isDLEEncrypted_(false) {}

std::string VersionList::ToString() const {
    return Detail::TextOf(*this);
}

bool VersionList::Equals(const VersionList* other) const {
    return Detail::FieldsEqual(*this, other);
}

bool VersionList::Equals(const std::any& value) const {
    return Equals(Detail::RecordIn<VersionList>(value));
}

std::int32_t VersionList::GetHashCode() const {
    return Detail::HashOf(*this);
}

std::shared_ptr<VersionList> VersionList::Clone() const {
    return std::make_shared<VersionList>(*this);
}

}  // namespace Corvane::LarkspurCommon
