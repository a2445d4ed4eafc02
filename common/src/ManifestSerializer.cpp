/*
 * Describes how the manifest and the types nested in it map to JSON, with one JsonTypeInfo per
 * type held in a member of the serializer. Each Lookup overload is picked by a std::type_identity
 * tag, so code that knows only a type reaches its info by overload resolution. A Lookup hands its
 * member's Get a factory, the matching Create_ method, which pairs how an object is built and read
 * with a Writer bound to a member serialize handler. Every handler passes *this, the writer and
 * the value on to a shared record or list writer.
 */
#include "common/ManifestSerializer.h"

#include "RecordContract.h"

namespace Corvane::LarkspurCommon {

// The public entry point reaches the manifest's info through the same tagged Lookup as every
// nested type.
const JsonTypeInfo<TesselManifest>& ManifestSerializer::TesselManifest() const {
    return Lookup(std::type_identity<Manifest>{});
}

// ---- type lookup ----

const JsonTypeInfo<TesselManifest>& ManifestSerializer::Lookup(std::type_identity<Manifest>) const {
    // Get receives a factory rather than a built value, so Create_TesselManifest runs only if Get
    // calls it.
    return manifest_.Get([this] { return Create_TesselManifest(); });
}

const JsonTypeInfo<TesselManifest::BootConfig>& ManifestSerializer::Lookup(
    std::type_identity<BootConfig>) const {
    return bootConfig_.Get([this] { return Create_BootConfig(); });
}

const JsonTypeInfo<TesselManifest::PackageConfig>& ManifestSerializer::Lookup(
    std::type_identity<PackageConfig>) const {
    return packageConfig_.Get([this] { return Create_PackageConfig(); });
}

const JsonTypeInfo<TesselManifest::PackageCatalog>& ManifestSerializer::Lookup(
    std::type_identity<PackageCatalog>) const {
    return packageCatalog_.Get([this] { return Create_PackageCatalog(); });
}

const JsonTypeInfo<TesselManifest::PlayerServicesConfig>& ManifestSerializer::Lookup(
    std::type_identity<PlayerServicesConfig>) const {
    return playerServicesConfig_.Get([this] { return Create_PlayerServicesConfig(); });
}

const JsonTypeInfo<TesselManifest::FileEntry>& ManifestSerializer::Lookup(
    std::type_identity<FileEntry>) const {
    return fileEntry_.Get([this] { return Create_FileEntry(); });
}

const JsonTypeInfo<Package>& ManifestSerializer::Lookup(std::type_identity<Package>) const {
    return package_.Get([this] { return Create_Package(); });
}

const JsonTypeInfo<ManifestSerializer::FileEntryList>& ManifestSerializer::Lookup(
    std::type_identity<FileEntryList>) const {
    // List lookups are keyed by this class's FileEntryList and PackageList aliases, apart from the
    // lookups for their element types.
    return fileEntryList_.Get([this] { return Create_ListFileEntry(); });
}

const JsonTypeInfo<ManifestSerializer::PackageList>& ManifestSerializer::Lookup(
    std::type_identity<PackageList>) const {
    return packageList_.Get([this] { return Create_ListPackage(); });
}

// Primitive types need neither a property list nor a handler of this class, so their factories
// capture nothing and default-construct the info.
const JsonTypeInfo<bool>& ManifestSerializer::Lookup(std::type_identity<bool>) const {
    return flag_.Get([] { return std::make_unique<JsonTypeInfo<bool>>(); });
}

const JsonTypeInfo<std::int32_t>& ManifestSerializer::Lookup(std::type_identity<std::int32_t>) const {
    return int32_.Get([] { return std::make_unique<JsonTypeInfo<std::int32_t>>(); });
}

const JsonTypeInfo<std::int64_t>& ManifestSerializer::Lookup(std::type_identity<std::int64_t>) const {
    return int64_.Get([] { return std::make_unique<JsonTypeInfo<std::int64_t>>(); });
}

const JsonTypeInfo<Text>& ManifestSerializer::Lookup(std::type_identity<Text>) const {
    return text_.Get([] { return std::make_unique<JsonTypeInfo<Text>>(); });
}

// ---- TesselManifest ----

std::unique_ptr<JsonTypeInfo<TesselManifest>> ManifestSerializer::Create_TesselManifest() const {
    // BootConfig, PackageConfig, PackageCatalog and PlayerServicesConfig follow the same pattern:
    // a property list from the matching PropInit and a Writer bound to the matching member
    // handler.
    return Detail::DefaultConstructedInfo<Manifest>(
        TesselManifestPropInit(), Writer(&ManifestSerializer::TesselManifestSerializeHandler));
}

std::vector<JsonProperty<TesselManifest>> ManifestSerializer::TesselManifestPropInit() const {
    // The property list comes from Detail::PropertiesOf, which is given this serializer.
    return Detail::PropertiesOf<Manifest>(*this);
}

void ManifestSerializer::TesselManifestSerializeHandler(JsonWriter& writer,
                                                        const std::shared_ptr<Manifest>& value) const {
    // The handler lets Writer bind a member function of this class; the work itself is
    // Detail::WriteRecord's, given the serializer, the writer and the shared value.
    Detail::WriteRecord(*this, writer, value);
}

// ---- BootConfig ----

std::unique_ptr<JsonTypeInfo<TesselManifest::BootConfig>> ManifestSerializer::Create_BootConfig() const {
    return Detail::DefaultConstructedInfo<BootConfig>(
        BootConfigPropInit(), Writer(&ManifestSerializer::BootConfigSerializeHandler));
}

std::vector<JsonProperty<TesselManifest::BootConfig>> ManifestSerializer::BootConfigPropInit() const {
    return Detail::PropertiesOf<BootConfig>(*this);
}

void ManifestSerializer::BootConfigSerializeHandler(JsonWriter& writer,
                                                    const std::shared_ptr<BootConfig>& value) const {
    Detail::WriteRecord(*this, writer, value);
}

// ---- PackageConfig ----

std::unique_ptr<JsonTypeInfo<TesselManifest::PackageConfig>> ManifestSerializer::Create_PackageConfig()
    const {
    return Detail::DefaultConstructedInfo<PackageConfig>(
        PackageConfigPropInit(), Writer(&ManifestSerializer::PackageConfigSerializeHandler));
}

std::vector<JsonProperty<TesselManifest::PackageConfig>> ManifestSerializer::PackageConfigPropInit() const {
    return Detail::PropertiesOf<PackageConfig>(*this);
}

void ManifestSerializer::PackageConfigSerializeHandler(JsonWriter& writer,
                                                       const std::shared_ptr<PackageConfig>& value) const {
    Detail::WriteRecord(*this, writer, value);
}

// ---- PackageCatalog ----

std::unique_ptr<JsonTypeInfo<TesselManifest::PackageCatalog>> ManifestSerializer::Create_PackageCatalog()
    const {
    return Detail::DefaultConstructedInfo<PackageCatalog>(
        PackageCatalogPropInit(), Writer(&ManifestSerializer::PackageCatalogSerializeHandler));
}

std::vector<JsonProperty<TesselManifest::PackageCatalog>> ManifestSerializer::PackageCatalogPropInit() const {
    return Detail::PropertiesOf<PackageCatalog>(*this);
}

void ManifestSerializer::PackageCatalogSerializeHandler(JsonWriter& writer,
                                                        const std::shared_ptr<PackageCatalog>& value) const {
    Detail::WriteRecord(*this, writer, value);
}

// ---- PlayerServicesConfig ----

std::unique_ptr<JsonTypeInfo<TesselManifest::PlayerServicesConfig>>
ManifestSerializer::Create_PlayerServicesConfig() const {
    return Detail::DefaultConstructedInfo<PlayerServicesConfig>(
        PlayerServicesConfigPropInit(), Writer(&ManifestSerializer::PlayerServicesConfigSerializeHandler));
}

std::vector<JsonProperty<TesselManifest::PlayerServicesConfig>>
ManifestSerializer::PlayerServicesConfigPropInit() const {
    return Detail::PropertiesOf<PlayerServicesConfig>(*this);
}

void ManifestSerializer::PlayerServicesConfigSerializeHandler(
    JsonWriter& writer, const std::shared_ptr<PlayerServicesConfig>& value) const {
    Detail::WriteRecord(*this, writer, value);
}

// ---- FileEntry ----

std::unique_ptr<JsonTypeInfo<TesselManifest::FileEntry>> ManifestSerializer::Create_FileEntry() const {
    // Unlike the four types above, FileEntry and Package pass no property list:
    // ValueConstructedInfo receives the serializer itself along with the Writer.
    return Detail::ValueConstructedInfo<FileEntry>(*this,
                                                   Writer(&ManifestSerializer::FileEntrySerializeHandler));
}

void ManifestSerializer::FileEntrySerializeHandler(JsonWriter& writer,
                                                   const std::shared_ptr<FileEntry>& value) const {
    Detail::WriteRecord(*this, writer, value);
}

// ---- Package ----

std::unique_ptr<JsonTypeInfo<Package>> ManifestSerializer::Create_Package() const {
    // Package's constructor, in Package.cpp, takes its id, location and version as arguments.
    return Detail::ValueConstructedInfo<Package>(*this, Writer(&ManifestSerializer::PackageSerializeHandler));
}

void ManifestSerializer::PackageSerializeHandler(JsonWriter& writer,
                                                 const std::shared_ptr<Package>& value) const {
    Detail::WriteRecord(*this, writer, value);
}

// ---- lists ----

std::unique_ptr<JsonTypeInfo<ManifestSerializer::FileEntryList>> ManifestSerializer::Create_ListFileEntry()
    const {
    // Lists take the element type as the template argument and are written by Detail::WriteList
    // instead of WriteRecord; the element is FileEntry here and Package below.
    return Detail::ListInfo<FileEntry>(*this, Writer(&ManifestSerializer::ListFileEntrySerializeHandler));
}

void ManifestSerializer::ListFileEntrySerializeHandler(JsonWriter& writer,
                                                       const std::shared_ptr<FileEntryList>& value) const {
    Detail::WriteList(*this, writer, value);
}

std::unique_ptr<JsonTypeInfo<ManifestSerializer::PackageList>> ManifestSerializer::Create_ListPackage()
    const {
    return Detail::ListInfo<Package>(*this, Writer(&ManifestSerializer::ListPackageSerializeHandler));
}

void ManifestSerializer::ListPackageSerializeHandler(JsonWriter& writer,
                                                     const std::shared_ptr<PackageList>& value) const {
    // As with the file entries, the handler forwards the whole shared list, not its elements one
    // by one, to WriteList.
    Detail::WriteList(*this, writer, value);
}

}  // namespace Corvane::LarkspurCommon
