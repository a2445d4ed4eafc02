#include "common/VersionListSerializer.h"

namespace Corvane::LarkspurCommon {

struct VersionListSerializer::Keys {
    JsonEncodedText packageId = PropertyKey("PackageId");
    JsonEncodedText packageVersion = PropertyKey("PackageVersion");
    JsonEncodedText basePackages = PropertyKey("BasePackages");
    JsonEncodedText addOnPackages = PropertyKey("AddOnPackages");
    JsonEncodedText isDLEEncrypted = PropertyKey("IsDLEEncrypted");
};

VersionListSerializer::VersionListSerializer() : keys_(std::make_unique<const Keys>()) {}

VersionListSerializer::~VersionListSerializer() = default;

const JsonTypeInfo<VersionList>& VersionListSerializer::VersionList() const {
    return Lookup(std::type_identity<Root>{});
}

// ---- type lookup ----

const JsonTypeInfo<bool>& VersionListSerializer::Lookup(std::type_identity<bool>) const {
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
    return JsonTypeInfo<InstalledPackage>::ForRecord(
        "InstalledPackage", [] { return std::make_shared<InstalledPackage>(); }, InstalledPackagePropInit(),
        [this](JsonWriter& writer, const std::shared_ptr<InstalledPackage>& value) {
            InstalledPackageSerializeHandler(writer, value);
        });
}

std::vector<JsonProperty<InstalledPackage>> VersionListSerializer::InstalledPackagePropInit() const {
    return {
        {"PackageId", *GetTypeInfo<Text>(),
         [](InstalledPackage& r, Text v) { r.SetPackageId(std::move(v)); }},
        {"PackageVersion", *GetTypeInfo<std::int64_t>(),
         [](InstalledPackage& r, std::int64_t v) { r.SetPackageVersion(v); }},
    };
}

void VersionListSerializer::InstalledPackageSerializeHandler(
    JsonWriter& writer, const std::shared_ptr<InstalledPackage>& value) const {
    if (!value) {
        writer.WriteNullValue();
        return;
    }
    writer.WriteStartObject();
    writer.WriteString(keys_->packageId, value->PackageId());
    writer.WriteNumber(keys_->packageVersion, value->PackageVersion());
    writer.WriteEndObject();
}

// ---- VersionList ----

std::unique_ptr<JsonTypeInfo<VersionList>> VersionListSerializer::Create_VersionList() const {
    return JsonTypeInfo<Root>::ForRecord(
        "VersionList", [] { return std::make_shared<Root>(); }, VersionListPropInit(),
        [this](JsonWriter& writer, const std::shared_ptr<Root>& value) {
            VersionListSerializeHandler(writer, value);
        });
}

std::vector<JsonProperty<VersionList>> VersionListSerializer::VersionListPropInit() const {
    const auto& packages = *GetTypeInfo<InstalledPackageList>();
    return {
        {"BasePackages", packages,
         [](Root& r, std::shared_ptr<InstalledPackageList> v) { r.SetBasePackages(std::move(v)); }},
        {"AddOnPackages", packages,
         [](Root& r, std::shared_ptr<InstalledPackageList> v) { r.SetAddOnPackages(std::move(v)); }},
        {"IsDLEEncrypted", *GetTypeInfo<bool>(), [](Root& r, bool v) { r.SetIsDLEEncrypted(v); }},
    };
}

void VersionListSerializer::VersionListSerializeHandler(JsonWriter& writer,
                                                        const std::shared_ptr<Root>& value) const {
    if (!value) {
        writer.WriteNullValue();
        return;
    }
    writer.WriteStartObject();
    writer.WritePropertyName(keys_->basePackages);
    ListInstalledPackageSerializeHandler(writer, value->BasePackages());
    writer.WritePropertyName(keys_->addOnPackages);
    ListInstalledPackageSerializeHandler(writer, value->AddOnPackages());
    writer.WriteBoolean(keys_->isDLEEncrypted, value->IsDLEEncrypted());
    writer.WriteEndObject();
}

// ---- list of InstalledPackage ----

std::unique_ptr<JsonTypeInfo<VersionListSerializer::InstalledPackageList>>
VersionListSerializer::Create_ListInstalledPackage() const {
    return JsonTypeInfo<InstalledPackageList>::ForList(
        "List<InstalledPackage>", *GetTypeInfo<InstalledPackage>(),
        [this](JsonWriter& writer, const std::shared_ptr<InstalledPackageList>& value) {
            ListInstalledPackageSerializeHandler(writer, value);
        });
}

void VersionListSerializer::ListInstalledPackageSerializeHandler(
    JsonWriter& writer, const std::shared_ptr<InstalledPackageList>& value) const {
    if (!value) {
        writer.WriteNullValue();
        return;
    }
    writer.WriteStartArray();
    for (const auto& element : *value) {
        InstalledPackageSerializeHandler(writer, element);
    }
    writer.WriteEndArray();
}

}  // namespace Corvane::LarkspurCommon
