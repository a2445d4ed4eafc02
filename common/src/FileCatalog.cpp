#include "common/FileCatalog.h"

#include "RecordFields.h"

namespace Corvane::LarkspurCommon {

FileCatalog::FileCatalog()
    : catalog_(std::make_shared<SharedList<TesselManifest::FileEntry>::element_type>()) {}

std::string FileCatalog::ToString() const {
    return Detail::TextOf(*this);
}

bool FileCatalog::Equals(const FileCatalog* other) const {
    return Detail::FieldsEqual(*this, other);
}

bool FileCatalog::Equals(const std::any& value) const {
    return Equals(Detail::RecordIn<FileCatalog>(value));
}

std::int32_t FileCatalog::GetHashCode() const {
    return Detail::HashOf(*this);
}

std::shared_ptr<FileCatalog> FileCatalog::Clone() const {
    return std::make_shared<FileCatalog>(*this);
}

}  // namespace Corvane::LarkspurCommon
