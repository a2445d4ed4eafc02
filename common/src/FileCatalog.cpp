#include "common/FileCatalog.h"

#include "RecordSupport.h"

namespace Corvane::LarkspurCommon {

FileCatalog::FileCatalog()
    : catalog_(std::make_shared<SharedList<TesselManifest::FileEntry>::element_type>()) {}

std::string FileCatalog::ToString() const {
    return Detail::TextForm("FileCatalog").List("Catalog", catalog_, "List<FileEntry>").Finish();
}

bool FileCatalog::Equals(const FileCatalog* other) const {
    if (other == this) {
        return true;
    }
    return other != nullptr && Detail::SameList(catalog_, other->catalog_);
}

bool FileCatalog::Equals(const std::any& value) const {
    return Equals(Detail::RecordIn<FileCatalog>(value));
}

std::int32_t FileCatalog::GetHashCode() const {
    return Detail::HashCode(typeid(FileCatalog)).List(catalog_).Result();
}

std::shared_ptr<FileCatalog> FileCatalog::Clone() const {
    return std::make_shared<FileCatalog>(*this);
}

}  // namespace Corvane::LarkspurCommon
