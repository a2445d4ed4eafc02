/*
 * Supplies the JSON type information for a version list. Each Lookup overload hands its member a
 * factory that creates the information for one type. The record and list builders and writers are
 * the RecordContract.h helpers applied to this serializer, so every type a member holds must have
 * a Lookup here. Reading or writing a version list reaches the installed-package list and then the
 * installed-package record through these lookups.
 */
#include "common/VersionListSerializer.h"

#include "RecordContract.h"

namespace Corvane::LarkspurCommon {

const JsonTypeInfo<VersionList>& VersionListSerializer::VersionList() const {
    // Root is the same type as VersionList: Create_VersionList builds JsonTypeInfo<Root> and
    // returns it as JsonTypeInfo<VersionList>.
    return Lookup(std::type_identity<Root>{});
}

// ---- type lookup ----

const JsonTypeInfo<bool>& VersionListSerializer::Lookup(std::type_identity<bool>) const {
    // Plain value types need no builder or writer here; they are looked up because each member's
    // type is requested through KnownTypeInfo.
    return flag_.Get([] { return std::make_unique<JsonTypeInfo<bool>>(); });
}

const JsonTypeInfo<InstalledPackage>& VersionListSerializer::Lookup(
    std::type_identity<InstalledPackage>) const {
    return installedPackage_.Get([this] { return Create_InstalledPackage(); });
}

const JsonTypeInfo<VersionList>& VersionListSerializer::Lookup(std::type_identity<Root>) const {
    return versionList_.Get([this] { return Create_VersionList(); });
}

const JsonTypeInfo<VersionListSerializer::InstalledPackageList>& VersionListSerializer::Lookup(
    std::type_identity<InstalledPackageList>) const {
    // The list information takes its element information from KnownTypeInfo<InstalledPackage> when
    // it is created, so creating it also creates the installed-package information.
    return installedPackageList_.Get([this] { return Create_ListInstalledPackage(); });
}

const JsonTypeInfo<std::int64_t>& VersionListSerializer::Lookup(std::type_identity<std::int64_t>) const {
    return int64_.Get([] { return std::make_unique<JsonTypeInfo<std::int64_t>>(); });
}

const JsonTypeInfo<Text>& VersionListSerializer::Lookup(std::type_identity<Text>) const {
    return text_.Get([] { return std::make_unique<JsonTypeInfo<Text>>(); });
}

// ---- InstalledPackage ----

std::unique_ptr<JsonTypeInfo<InstalledPackage>> VersionListSerializer::Create_InstalledPackage() const {
    // The record is made empty by its default constructor, and then one property per member
    // assigns that member.
    return Detail::DefaultConstructedInfo<InstalledPackage>(
        InstalledPackagePropInit(), Writer(&VersionListSerializer::InstalledPackageSerializeHandler));
}

std::vector<JsonProperty<InstalledPackage>> VersionListSerializer::InstalledPackagePropInit() const {
    return Detail::PropertiesOf<InstalledPackage>(*this);
}

void VersionListSerializer::InstalledPackageSerializeHandler(
    JsonWriter& writer, const std::shared_ptr<InstalledPackage>& value) const {
    // A null record is written as JSON null; otherwise one object is written with its members in
    // RecordFields order.
    Detail::WriteRecord(*this, writer, value);
}

// ---- VersionList ----

std::unique_ptr<JsonTypeInfo<VersionList>> VersionListSerializer::Create_VersionList() const {
    return Detail::DefaultConstructedInfo<Root>(VersionListPropInit(),
                                                Writer(&VersionListSerializer::VersionListSerializeHandler));
}

std::vector<JsonProperty<VersionList>> VersionListSerializer::VersionListPropInit() const {
    return Detail::PropertiesOf<Root>(*this);
}

void VersionListSerializer::VersionListSerializeHandler(JsonWriter& writer,
                                                        const std::shared_ptr<Root>& value) const {
    // Both package lists are written through the list writer, which writes each element with
    // InstalledPackageSerializeHandler.
    Detail::WriteRecord(*this, writer, value);
}

// ---- list of InstalledPackage ----

std::unique_ptr<JsonTypeInfo<VersionListSerializer::InstalledPackageList>>
VersionListSerializer::Create_ListInstalledPackage() const {
    return Detail::ListInfo<InstalledPackage>(
        *this, Writer(&VersionListSerializer::ListInstalledPackageSerializeHandler));
}

void VersionListSerializer::ListInstalledPackageSerializeHandler(
    JsonWriter& writer, const std::shared_ptr<InstalledPackageList>& value) const {
    // A null list is written as null, and an empty one as an empty array.
    Detail::WriteList(*this, writer, value);
}

}  // namespace Corvane::LarkspurCommon
