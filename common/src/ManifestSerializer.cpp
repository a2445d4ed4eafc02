#include "common/ManifestSerializer.h"

namespace Corvane::LarkspurCommon {

struct ManifestSerializer::Keys {
    JsonEncodedText manifestVersion = PropertyKey("ManifestVersion");
    JsonEncodedText gameVersion = PropertyKey("GameVersion");
    JsonEncodedText friendlyGameVersion = PropertyKey("FriendlyGameVersion");
    JsonEncodedText requiredSpaceMB = PropertyKey("RequiredSpaceMB");
    JsonEncodedText bootInfo = PropertyKey("BootInfo");
    JsonEncodedText config = PropertyKey("Config");
    JsonEncodedText packageList = PropertyKey("PackageList");
    JsonEncodedText binFileList = PropertyKey("BinFileList");
    JsonEncodedText playerServices = PropertyKey("PlayerServices");

    JsonEncodedText exeLocation = PropertyKey("ExeLocation");
    JsonEncodedText useBaseFolderForSaves = PropertyKey("UseBaseFolderForSaves");
    JsonEncodedText extraArgs = PropertyKey("ExtraArgs");
    JsonEncodedText gameName = PropertyKey("GameName");
    JsonEncodedText fenwickLocation = PropertyKey("FenwickLocation");
    JsonEncodedText nwjsFolderId = PropertyKey("NwjsFolderId");

    JsonEncodedText tesselPassword = PropertyKey("TesselPassword");
    JsonEncodedText packageIv = PropertyKey("PackageIv");
    JsonEncodedText useTemporaryCache = PropertyKey("UseTemporaryCache");
    JsonEncodedText cacheFolderPath = PropertyKey("CacheFolderPath");
    JsonEncodedText strictCacheIntegrity = PropertyKey("StrictCacheIntegrity");

    JsonEncodedText baseContent = PropertyKey("BaseContent");
    JsonEncodedText extraContent = PropertyKey("ExtraContent");
    JsonEncodedText isDLEEncrypted = PropertyKey("IsDLEEncrypted");

    JsonEncodedText packageId = PropertyKey("PackageId");
    JsonEncodedText packageLocation = PropertyKey("PackageLocation");
    JsonEncodedText packageVersion = PropertyKey("PackageVersion");

    JsonEncodedText fileName = PropertyKey("FileName");
    JsonEncodedText fileHash = PropertyKey("FileHash");

    JsonEncodedText allowQuickLoad = PropertyKey("AllowQuickLoad");
    JsonEncodedText saveFolderLocationBase = PropertyKey("SaveFolderLocationBase");
    JsonEncodedText userFolderRelativeLocation = PropertyKey("UserFolderRelativeLocation");
    JsonEncodedText saveFolderRelativeLocation = PropertyKey("SaveFolderRelativeLocation");
    JsonEncodedText saveStorageFolderLocation = PropertyKey("SaveStorageFolderLocation");
    JsonEncodedText saveFileNameFormat = PropertyKey("SaveFileNameFormat");
    JsonEncodedText saveFileExtension = PropertyKey("SaveFileExtension");
    JsonEncodedText isAutoSaveSlotSeparate = PropertyKey("IsAutoSaveSlotSeparate");
    JsonEncodedText autoSaveFileName = PropertyKey("AutoSaveFileName");
};

ManifestSerializer::ManifestSerializer() : keys_(std::make_unique<const Keys>()) {}

ManifestSerializer::~ManifestSerializer() = default;

const JsonTypeInfo<TesselManifest>& ManifestSerializer::TesselManifest() const {
    return Lookup(std::type_identity<Manifest>{});
}

// ---- type lookup ----

const JsonTypeInfo<TesselManifest>& ManifestSerializer::Lookup(std::type_identity<Manifest>) const {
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
    return fileEntryList_.Get([this] { return Create_ListFileEntry(); });
}

const JsonTypeInfo<ManifestSerializer::PackageList>& ManifestSerializer::Lookup(
    std::type_identity<PackageList>) const {
    return packageList_.Get([this] { return Create_ListPackage(); });
}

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
    return JsonTypeInfo<Manifest>::ForRecord(
        "TesselManifest", [] { return std::make_shared<Manifest>(); }, TesselManifestPropInit(),
        [this](JsonWriter& writer, const std::shared_ptr<Manifest>& value) {
            TesselManifestSerializeHandler(writer, value);
        });
}

std::vector<JsonProperty<TesselManifest>> ManifestSerializer::TesselManifestPropInit() const {
    return {
        {"ManifestVersion", *GetTypeInfo<std::int32_t>(),
         [](Manifest& r, std::int32_t v) { r.SetManifestVersion(v); }},
        {"GameVersion", *GetTypeInfo<Text>(), [](Manifest& r, Text v) { r.SetGameVersion(std::move(v)); }},
        {"FriendlyGameVersion", *GetTypeInfo<Text>(),
         [](Manifest& r, Text v) { r.SetFriendlyGameVersion(std::move(v)); }},
        {"RequiredSpaceMB", *GetTypeInfo<std::int64_t>(),
         [](Manifest& r, std::int64_t v) { r.SetRequiredSpaceMB(v); }},
        {"BootInfo", *GetTypeInfo<BootConfig>(),
         [](Manifest& r, std::shared_ptr<BootConfig> v) { r.SetBootInfo(std::move(v)); }},
        {"Config", *GetTypeInfo<PackageConfig>(),
         [](Manifest& r, std::shared_ptr<PackageConfig> v) { r.SetConfig(std::move(v)); }},
        {"PackageList", *GetTypeInfo<PackageCatalog>(),
         [](Manifest& r, std::shared_ptr<PackageCatalog> v) { r.SetPackageList(std::move(v)); }},
        {"BinFileList", *GetTypeInfo<FileEntryList>(),
         [](Manifest& r, std::shared_ptr<FileEntryList> v) { r.SetBinFileList(std::move(v)); }},
        {"PlayerServices", *GetTypeInfo<PlayerServicesConfig>(),
         [](Manifest& r, std::shared_ptr<PlayerServicesConfig> v) { r.SetPlayerServices(std::move(v)); }},
    };
}

void ManifestSerializer::TesselManifestSerializeHandler(JsonWriter& writer,
                                                        const std::shared_ptr<Manifest>& value) const {
    if (!value) {
        writer.WriteNullValue();
        return;
    }
    const Keys& k = *keys_;
    writer.WriteStartObject();
    writer.WriteNumber(k.manifestVersion, value->ManifestVersion());
    writer.WriteString(k.gameVersion, value->GameVersion());
    writer.WriteString(k.friendlyGameVersion, value->FriendlyGameVersion());
    writer.WriteNumber(k.requiredSpaceMB, value->RequiredSpaceMB());
    writer.WritePropertyName(k.bootInfo);
    BootConfigSerializeHandler(writer, value->BootInfo());
    writer.WritePropertyName(k.config);
    PackageConfigSerializeHandler(writer, value->Config());
    writer.WritePropertyName(k.packageList);
    PackageCatalogSerializeHandler(writer, value->PackageList());
    writer.WritePropertyName(k.binFileList);
    ListFileEntrySerializeHandler(writer, value->BinFileList());
    writer.WritePropertyName(k.playerServices);
    PlayerServicesConfigSerializeHandler(writer, value->PlayerServices());
    writer.WriteEndObject();
}

// ---- BootConfig ----

std::unique_ptr<JsonTypeInfo<TesselManifest::BootConfig>> ManifestSerializer::Create_BootConfig() const {
    return JsonTypeInfo<BootConfig>::ForRecord(
        "BootConfig", [] { return std::make_shared<BootConfig>(); }, BootConfigPropInit(),
        [this](JsonWriter& writer, const std::shared_ptr<BootConfig>& value) {
            BootConfigSerializeHandler(writer, value);
        });
}

std::vector<JsonProperty<TesselManifest::BootConfig>> ManifestSerializer::BootConfigPropInit() const {
    const auto& text = *GetTypeInfo<Text>();
    return {
        {"ExeLocation", text, [](BootConfig& r, Text v) { r.SetExeLocation(std::move(v)); }},
        {"UseBaseFolderForSaves", *GetTypeInfo<bool>(),
         [](BootConfig& r, bool v) { r.SetUseBaseFolderForSaves(v); }},
        {"ExtraArgs", text, [](BootConfig& r, Text v) { r.SetExtraArgs(std::move(v)); }},
        {"GameName", text, [](BootConfig& r, Text v) { r.SetGameName(std::move(v)); }},
        {"FenwickLocation", text, [](BootConfig& r, Text v) { r.SetFenwickLocation(std::move(v)); }},
        {"NwjsFolderId", text, [](BootConfig& r, Text v) { r.SetNwjsFolderId(std::move(v)); }},
    };
}

void ManifestSerializer::BootConfigSerializeHandler(JsonWriter& writer,
                                                    const std::shared_ptr<BootConfig>& value) const {
    if (!value) {
        writer.WriteNullValue();
        return;
    }
    const Keys& k = *keys_;
    writer.WriteStartObject();
    writer.WriteString(k.exeLocation, value->ExeLocation());
    writer.WriteBoolean(k.useBaseFolderForSaves, value->UseBaseFolderForSaves());
    writer.WriteString(k.extraArgs, value->ExtraArgs());
    writer.WriteString(k.gameName, value->GameName());
    writer.WriteString(k.fenwickLocation, value->FenwickLocation());
    writer.WriteString(k.nwjsFolderId, value->NwjsFolderId());
    writer.WriteEndObject();
}

// ---- PackageConfig ----

std::unique_ptr<JsonTypeInfo<TesselManifest::PackageConfig>> ManifestSerializer::Create_PackageConfig()
    const {
    return JsonTypeInfo<PackageConfig>::ForRecord(
        "PackageConfig", [] { return std::make_shared<PackageConfig>(); }, PackageConfigPropInit(),
        [this](JsonWriter& writer, const std::shared_ptr<PackageConfig>& value) {
            PackageConfigSerializeHandler(writer, value);
        });
}

std::vector<JsonProperty<TesselManifest::PackageConfig>> ManifestSerializer::PackageConfigPropInit() const {
    const auto& text = *GetTypeInfo<Text>();
    const auto& flag = *GetTypeInfo<bool>();
    return {
        {"TesselPassword", text, [](PackageConfig& r, Text v) { r.SetTesselPassword(std::move(v)); }},
        {"PackageIv", text, [](PackageConfig& r, Text v) { r.SetPackageIv(std::move(v)); }},
        {"UseTemporaryCache", flag, [](PackageConfig& r, bool v) { r.SetUseTemporaryCache(v); }},
        {"CacheFolderPath", text, [](PackageConfig& r, Text v) { r.SetCacheFolderPath(std::move(v)); }},
        {"StrictCacheIntegrity", flag, [](PackageConfig& r, bool v) { r.SetStrictCacheIntegrity(v); }},
    };
}

void ManifestSerializer::PackageConfigSerializeHandler(JsonWriter& writer,
                                                       const std::shared_ptr<PackageConfig>& value) const {
    if (!value) {
        writer.WriteNullValue();
        return;
    }
    const Keys& k = *keys_;
    writer.WriteStartObject();
    writer.WriteString(k.tesselPassword, value->TesselPassword());
    writer.WriteString(k.packageIv, value->PackageIv());
    writer.WriteBoolean(k.useTemporaryCache, value->UseTemporaryCache());
    writer.WriteString(k.cacheFolderPath, value->CacheFolderPath());
    writer.WriteBoolean(k.strictCacheIntegrity, value->StrictCacheIntegrity());
    writer.WriteEndObject();
}

// ---- PackageCatalog ----

std::unique_ptr<JsonTypeInfo<TesselManifest::PackageCatalog>> ManifestSerializer::Create_PackageCatalog()
    const {
    return JsonTypeInfo<PackageCatalog>::ForRecord(
        "PackageCatalog", [] { return std::make_shared<PackageCatalog>(); }, PackageCatalogPropInit(),
        [this](JsonWriter& writer, const std::shared_ptr<PackageCatalog>& value) {
            PackageCatalogSerializeHandler(writer, value);
        });
}

std::vector<JsonProperty<TesselManifest::PackageCatalog>> ManifestSerializer::PackageCatalogPropInit() const {
    const auto& packages = *GetTypeInfo<PackageList>();
    return {
        {"BaseContent", packages,
         [](PackageCatalog& r, std::shared_ptr<PackageList> v) { r.SetBaseContent(std::move(v)); }},
        {"ExtraContent", packages,
         [](PackageCatalog& r, std::shared_ptr<PackageList> v) { r.SetExtraContent(std::move(v)); }},
        {"IsDLEEncrypted", *GetTypeInfo<bool>(), [](PackageCatalog& r, bool v) { r.SetIsDLEEncrypted(v); }},
    };
}

void ManifestSerializer::PackageCatalogSerializeHandler(JsonWriter& writer,
                                                        const std::shared_ptr<PackageCatalog>& value) const {
    if (!value) {
        writer.WriteNullValue();
        return;
    }
    const Keys& k = *keys_;
    writer.WriteStartObject();
    writer.WritePropertyName(k.baseContent);
    ListPackageSerializeHandler(writer, value->BaseContent());
    writer.WritePropertyName(k.extraContent);
    ListPackageSerializeHandler(writer, value->ExtraContent());
    writer.WriteBoolean(k.isDLEEncrypted, value->IsDLEEncrypted());
    writer.WriteEndObject();
}

// ---- PlayerServicesConfig ----

std::unique_ptr<JsonTypeInfo<TesselManifest::PlayerServicesConfig>>
ManifestSerializer::Create_PlayerServicesConfig() const {
    return JsonTypeInfo<PlayerServicesConfig>::ForRecord(
        "PlayerServicesConfig", [] { return std::make_shared<PlayerServicesConfig>(); },
        PlayerServicesConfigPropInit(),
        [this](JsonWriter& writer, const std::shared_ptr<PlayerServicesConfig>& value) {
            PlayerServicesConfigSerializeHandler(writer, value);
        });
}

std::vector<JsonProperty<TesselManifest::PlayerServicesConfig>>
ManifestSerializer::PlayerServicesConfigPropInit() const {
    using R = PlayerServicesConfig;
    const auto& text = *GetTypeInfo<Text>();
    const auto& flag = *GetTypeInfo<bool>();
    return {
        {"AllowQuickLoad", flag, [](R& r, bool v) { r.SetAllowQuickLoad(v); }},
        {"SaveFolderLocationBase", *GetTypeInfo<std::int32_t>(),
         [](R& r, std::int32_t v) { r.SetSaveFolderLocationBase(v); }},
        {"UserFolderRelativeLocation", text,
         [](R& r, Text v) { r.SetUserFolderRelativeLocation(std::move(v)); }},
        {"SaveFolderRelativeLocation", text,
         [](R& r, Text v) { r.SetSaveFolderRelativeLocation(std::move(v)); }},
        {"SaveStorageFolderLocation", text,
         [](R& r, Text v) { r.SetSaveStorageFolderLocation(std::move(v)); }},
        {"SaveFileNameFormat", text, [](R& r, Text v) { r.SetSaveFileNameFormat(std::move(v)); }},
        {"SaveFileExtension", text, [](R& r, Text v) { r.SetSaveFileExtension(std::move(v)); }},
        {"IsAutoSaveSlotSeparate", flag, [](R& r, bool v) { r.SetIsAutoSaveSlotSeparate(v); }},
        {"AutoSaveFileName", text, [](R& r, Text v) { r.SetAutoSaveFileName(std::move(v)); }},
    };
}

void ManifestSerializer::PlayerServicesConfigSerializeHandler(
    JsonWriter& writer, const std::shared_ptr<PlayerServicesConfig>& value) const {
    if (!value) {
        writer.WriteNullValue();
        return;
    }
    const Keys& k = *keys_;
    writer.WriteStartObject();
    writer.WriteBoolean(k.allowQuickLoad, value->AllowQuickLoad());
    writer.WriteNumber(k.saveFolderLocationBase, value->SaveFolderLocationBase());
    writer.WriteString(k.userFolderRelativeLocation, value->UserFolderRelativeLocation());
    writer.WriteString(k.saveFolderRelativeLocation, value->SaveFolderRelativeLocation());
    writer.WriteString(k.saveStorageFolderLocation, value->SaveStorageFolderLocation());
    writer.WriteString(k.saveFileNameFormat, value->SaveFileNameFormat());
    writer.WriteString(k.saveFileExtension, value->SaveFileExtension());
    writer.WriteBoolean(k.isAutoSaveSlotSeparate, value->IsAutoSaveSlotSeparate());
    writer.WriteString(k.autoSaveFileName, value->AutoSaveFileName());
    writer.WriteEndObject();
}

// ---- FileEntry ----

std::unique_ptr<JsonTypeInfo<TesselManifest::FileEntry>> ManifestSerializer::Create_FileEntry() const {
    const auto& text = *GetTypeInfo<Text>();
    return JsonTypeInfo<FileEntry>::ForValueRecord(
        "FileEntry",
        [](Text fileName, Text fileHash) {
            return std::make_shared<FileEntry>(std::move(fileName), std::move(fileHash));
        },
        [this](JsonWriter& writer, const std::shared_ptr<FileEntry>& value) {
            FileEntrySerializeHandler(writer, value);
        },
        JsonParameter<Text>{"FileName", text}, JsonParameter<Text>{"FileHash", text});
}

void ManifestSerializer::FileEntrySerializeHandler(JsonWriter& writer,
                                                   const std::shared_ptr<FileEntry>& value) const {
    if (!value) {
        writer.WriteNullValue();
        return;
    }
    writer.WriteStartObject();
    writer.WriteString(keys_->fileName, value->FileName());
    writer.WriteString(keys_->fileHash, value->FileHash());
    writer.WriteEndObject();
}

// ---- Package ----

std::unique_ptr<JsonTypeInfo<Package>> ManifestSerializer::Create_Package() const {
    const auto& text = *GetTypeInfo<Text>();
    return JsonTypeInfo<Package>::ForValueRecord(
        "Package",
        [](Text id, Text location, std::int64_t version) {
            return std::make_shared<Package>(std::move(id), std::move(location), version);
        },
        [this](JsonWriter& writer, const std::shared_ptr<Package>& value) {
            PackageSerializeHandler(writer, value);
        },
        JsonParameter<Text>{"PackageId", text}, JsonParameter<Text>{"PackageLocation", text},
        JsonParameter<std::int64_t>{"PackageVersion", *GetTypeInfo<std::int64_t>()});
}

void ManifestSerializer::PackageSerializeHandler(JsonWriter& writer,
                                                 const std::shared_ptr<Package>& value) const {
    if (!value) {
        writer.WriteNullValue();
        return;
    }
    writer.WriteStartObject();
    writer.WriteString(keys_->packageId, value->PackageId());
    writer.WriteString(keys_->packageLocation, value->PackageLocation());
    writer.WriteNumber(keys_->packageVersion, value->PackageVersion());
    writer.WriteEndObject();
}

// ---- lists ----

std::unique_ptr<JsonTypeInfo<ManifestSerializer::FileEntryList>> ManifestSerializer::Create_ListFileEntry()
    const {
    return JsonTypeInfo<FileEntryList>::ForList(
        "List<FileEntry>", *GetTypeInfo<FileEntry>(),
        [this](JsonWriter& writer, const std::shared_ptr<FileEntryList>& value) {
            ListFileEntrySerializeHandler(writer, value);
        });
}

void ManifestSerializer::ListFileEntrySerializeHandler(JsonWriter& writer,
                                                       const std::shared_ptr<FileEntryList>& value) const {
    if (!value) {
        writer.WriteNullValue();
        return;
    }
    writer.WriteStartArray();
    for (const auto& element : *value) {
        FileEntrySerializeHandler(writer, element);
    }
    writer.WriteEndArray();
}

std::unique_ptr<JsonTypeInfo<ManifestSerializer::PackageList>> ManifestSerializer::Create_ListPackage()
    const {
    return JsonTypeInfo<PackageList>::ForList(
        "List<Package>", *GetTypeInfo<Package>(),
        [this](JsonWriter& writer, const std::shared_ptr<PackageList>& value) {
            ListPackageSerializeHandler(writer, value);
        });
}

void ManifestSerializer::ListPackageSerializeHandler(JsonWriter& writer,
                                                     const std::shared_ptr<PackageList>& value) const {
    if (!value) {
        writer.WriteNullValue();
        return;
    }
    writer.WriteStartArray();
    for (const auto& element : *value) {
        PackageSerializeHandler(writer, element);
    }
    writer.WriteEndArray();
}

}  // namespace Corvane::LarkspurCommon
