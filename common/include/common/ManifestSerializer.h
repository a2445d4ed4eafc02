// The JSON form of the game configuration: the type information of TesselManifest and of every type it holds.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/JsonContract.h"
#include "common/JsonTypeInfo.h"
#include "common/JsonTypeInfoCache.h"
#include "common/JsonWriter.h"
#include "common/Package.h"
#include "common/RecordTypes.h"
#include "common/TesselManifest.h"

namespace Corvane::LarkspurCommon {

// Derives from JsonContract of itself, so the base works with this one class; each reference
// handed out by a Lookup overload or TesselManifest() points into a cache member and stays valid
// as long as this serializer does.
class ManifestSerializer : public JsonContract<ManifestSerializer> {
public:
    // The type information of the document's root, built on the first request and kept.
    const JsonTypeInfo<LarkspurCommon::TesselManifest>& TesselManifest() const;

private:
    // Lets the base class call the private Lookup overloads and factories below, and construct
    // this class despite its private constructor.
    friend class JsonContract<ManifestSerializer>;

    using Manifest = LarkspurCommon::TesselManifest;
    using BootConfig = Manifest::BootConfig;
    using PackageConfig = Manifest::PackageConfig;
    using PackageCatalog = Manifest::PackageCatalog;
    using PlayerServicesConfig = Manifest::PlayerServicesConfig;
    using FileEntry = Manifest::FileEntry;
    using FileEntryList = std::vector<std::shared_ptr<FileEntry>>;
    using PackageList = std::vector<std::shared_ptr<Package>>;

    // Private together with the destructor, so outside code can neither create nor destroy a
    // serializer; only the befriended base can.
    ManifestSerializer() = default;
    ~ManifestSerializer() = default;

    // One overload per type, chosen by the empty std::type_identity tag alone, so a caller names
    // the type and gets its information: Lookup(std::type_identity<bool>{}) returns the flag
    // information, Lookup(std::type_identity<FileEntryList>{}) that of the file list.
    const JsonTypeInfo<Manifest>& Lookup(std::type_identity<Manifest>) const;
    const JsonTypeInfo<BootConfig>& Lookup(std::type_identity<BootConfig>) const;
    const JsonTypeInfo<PackageConfig>& Lookup(std::type_identity<PackageConfig>) const;
    const JsonTypeInfo<PackageCatalog>& Lookup(std::type_identity<PackageCatalog>) const;
    const JsonTypeInfo<PlayerServicesConfig>& Lookup(std::type_identity<PlayerServicesConfig>) const;
    const JsonTypeInfo<FileEntry>& Lookup(std::type_identity<FileEntry>) const;
    const JsonTypeInfo<Package>& Lookup(std::type_identity<Package>) const;
    const JsonTypeInfo<FileEntryList>& Lookup(std::type_identity<FileEntryList>) const;
    const JsonTypeInfo<PackageList>& Lookup(std::type_identity<PackageList>) const;
    // Leaf types for the records' members; Text is std::optional<std::string>, so a member of this
    // kind can hold a document's null as none.
    const JsonTypeInfo<bool>& Lookup(std::type_identity<bool>) const;
    const JsonTypeInfo<std::int32_t>& Lookup(std::type_identity<std::int32_t>) const;
    const JsonTypeInfo<std::int64_t>& Lookup(std::type_identity<std::int64_t>) const;
    const JsonTypeInfo<Text>& Lookup(std::type_identity<Text>) const;

    // Returns a unique_ptr to a non-const JsonTypeInfo, which converts to the unique_ptr to const
    // that JsonTypeInfoCache holds, so a factory's result can be stored in a cache as it comes.
    std::unique_ptr<JsonTypeInfo<Manifest>> Create_TesselManifest() const;
    std::vector<JsonProperty<Manifest>> TesselManifestPropInit() const;
    void TesselManifestSerializeHandler(JsonWriter& writer, const std::shared_ptr<Manifest>& value) const;

    std::unique_ptr<JsonTypeInfo<BootConfig>> Create_BootConfig() const;
    std::vector<JsonProperty<BootConfig>> BootConfigPropInit() const;
    void BootConfigSerializeHandler(JsonWriter& writer, const std::shared_ptr<BootConfig>& value) const;

    std::unique_ptr<JsonTypeInfo<PackageConfig>> Create_PackageConfig() const;
    std::vector<JsonProperty<PackageConfig>> PackageConfigPropInit() const;
    void PackageConfigSerializeHandler(JsonWriter& writer, const std::shared_ptr<PackageConfig>& value) const;

    std::unique_ptr<JsonTypeInfo<PackageCatalog>> Create_PackageCatalog() const;
    std::vector<JsonProperty<PackageCatalog>> PackageCatalogPropInit() const;
    void PackageCatalogSerializeHandler(JsonWriter& writer,
                                        const std::shared_ptr<PackageCatalog>& value) const;

    std::unique_ptr<JsonTypeInfo<PlayerServicesConfig>> Create_PlayerServicesConfig() const;
    std::vector<JsonProperty<PlayerServicesConfig>> PlayerServicesConfigPropInit() const;
    void PlayerServicesConfigSerializeHandler(JsonWriter& writer,
                                              const std::shared_ptr<PlayerServicesConfig>& value) const;

    // FileEntry and Package are built by their value constructors; their keys are the constructor's values.
    std::unique_ptr<JsonTypeInfo<FileEntry>> Create_FileEntry() const;
    void FileEntrySerializeHandler(JsonWriter& writer, const std::shared_ptr<FileEntry>& value) const;

    std::unique_ptr<JsonTypeInfo<Package>> Create_Package() const;
    void PackageSerializeHandler(JsonWriter& writer, const std::shared_ptr<Package>& value) const;

    // The list types are plain vectors of shared records, the same element shape that SharedList
    // holds inside the records.
    std::unique_ptr<JsonTypeInfo<FileEntryList>> Create_ListFileEntry() const;
    void ListFileEntrySerializeHandler(JsonWriter& writer, const std::shared_ptr<FileEntryList>& value) const;

    std::unique_ptr<JsonTypeInfo<PackageList>> Create_ListPackage() const;
    void ListPackageSerializeHandler(JsonWriter& writer, const std::shared_ptr<PackageList>& value) const;

    // Mutable because Lookup and TesselManifest() are const yet store what is built on the first
    // request; each cache's call_once makes concurrent first requests wait for one build, and
    // later requests only read the stored information.
    mutable JsonTypeInfoCache<Manifest> manifest_;
    mutable JsonTypeInfoCache<BootConfig> bootConfig_;
    mutable JsonTypeInfoCache<PackageConfig> packageConfig_;
    mutable JsonTypeInfoCache<PackageCatalog> packageCatalog_;
    mutable JsonTypeInfoCache<PlayerServicesConfig> playerServicesConfig_;
    mutable JsonTypeInfoCache<FileEntry> fileEntry_;
    mutable JsonTypeInfoCache<Package> package_;
    mutable JsonTypeInfoCache<FileEntryList> fileEntryList_;
    mutable JsonTypeInfoCache<PackageList> packageList_;
    // Primitive types get caches like the records, so every Lookup overload returns a reference
    // kept for the serializer's lifetime.
    mutable JsonTypeInfoCache<bool> flag_;
    mutable JsonTypeInfoCache<std::int32_t> int32_;
    mutable JsonTypeInfoCache<std::int64_t> int64_;
    mutable JsonTypeInfoCache<Text> text_;
};

}  // namespace Corvane::LarkspurCommon
