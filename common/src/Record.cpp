// The members every record shares, derived from its list of members, made here once for each record.
#include "common/Record.h"

#include "RecordFields.h"

namespace Corvane::LarkspurCommon {

// Members marked Shown::Never are left out of the text, and a list prints only its type
// description, never its elements.
template <class Derived>
std::string Record<Derived>::ToString() const {
    return Detail::TextOf(static_cast<const Derived&>(*this));
}

template <class Derived>
bool Record<Derived>::Equals(const Derived* other) const {
    return Detail::FieldsEqual(static_cast<const Derived&>(*this), other);
}

// An any that holds nothing or holds a record of another type yields null from RecordIn, which the
// pointer overload turns into false.
template <class Derived>
bool Record<Derived>::Equals(const std::any& value) const {
    return Equals(Detail::RecordIn<Derived>(value));
}

// The hash starts from the type, so records of different types with equal members are mixed from
// different seeds.
template <class Derived>
std::int32_t Record<Derived>::GetHashCode() const {
    return Detail::HashOf(static_cast<const Derived&>(*this));
}

template <class Derived>
std::shared_ptr<Derived> Record<Derived>::Clone() const {
    return std::make_shared<Derived>(static_cast<const Derived&>(*this));
}

// These members are defined only in this file, so each record type used elsewhere needs its line
// here or linking fails.
template class Record<TesselManifest>;
template class Record<TesselManifest::BootConfig>;
template class Record<TesselManifest::PackageConfig>;
template class Record<TesselManifest::PackageCatalog>;
template class Record<TesselManifest::PlayerServicesConfig>;
template class Record<TesselManifest::FileEntry>;
template class Record<Package>;
template class Record<InstalledPackage>;
template class Record<VersionList>;
template class Record<FileCatalog>;

}  // namespace Corvane::LarkspurCommon
