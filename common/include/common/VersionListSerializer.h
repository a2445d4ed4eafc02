// The JSON form of the installed-package list (InstalledPackagesList.json).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/InstalledPackage.h"
#include "common/JsonContract.h"
#include "common/JsonTypeInfo.h"
#include "common/JsonTypeInfoCache.h"
#include "common/JsonWriter.h"
#include "common/RecordTypes.h"
#include "common/VersionList.h"

namespace Corvane::LarkspurCommon {

// Serves the JSON type information for the installed-package list, its package records, the list
// of packages and the bool, 64-bit integer and Text field types. Each type has its own cache,
// which the matching Lookup overload fills through a Create_ factory; the public VersionList
// accessor is the entry point.
class VersionListSerializer : public JsonContract<VersionListSerializer> {
public:
    // The type information of the document's root, built on the first request and kept.
    const JsonTypeInfo<LarkspurCommon::VersionList>& VersionList() const;

private:
    // As a friend, the JsonContract base can reach the private constructor, destructor, Lookup
    // overloads and factories declared below.
    friend class JsonContract<VersionListSerializer>;

    using Root = LarkspurCommon::VersionList;
    using InstalledPackageList = std::vector<std::shared_ptr<InstalledPackage>>;

    // With the constructor and destructor private, only JsonContract, as a friend, can create or
    // destroy an instance.
    VersionListSerializer() = default;
    ~VersionListSerializer() = default;

    // The std::type_identity tag picks the overload by type alone, so one name serves every field
    // type without a value of that type.
    const JsonTypeInfo<bool>& Lookup(std::type_identity<bool>) const;
    const JsonTypeInfo<InstalledPackage>& Lookup(std::type_identity<InstalledPackage>) const;
    const JsonTypeInfo<Root>& Lookup(std::type_identity<Root>) const;
    const JsonTypeInfo<InstalledPackageList>& Lookup(std::type_identity<InstalledPackageList>) const;
    const JsonTypeInfo<std::int64_t>& Lookup(std::type_identity<std::int64_t>) const;
    const JsonTypeInfo<Text>& Lookup(std::type_identity<Text>) const;

    std::unique_ptr<JsonTypeInfo<InstalledPackage>> Create_InstalledPackage() const;
    std::vector<JsonProperty<InstalledPackage>> InstalledPackagePropInit() const;
    void InstalledPackageSerializeHandler(JsonWriter& writer,
                                          const std::shared_ptr<InstalledPackage>& value) const;

    // The root's info comes from its property list and a writer that wraps
    // VersionListSerializeHandler.
    std::unique_ptr<JsonTypeInfo<Root>> Create_VersionList() const;
    std::vector<JsonProperty<Root>> VersionListPropInit() const;
    void VersionListSerializeHandler(JsonWriter& writer, const std::shared_ptr<Root>& value) const;

    std::unique_ptr<JsonTypeInfo<InstalledPackageList>> Create_ListInstalledPackage() const;
    void ListInstalledPackageSerializeHandler(JsonWriter& writer,
                                              const std::shared_ptr<InstalledPackageList>& value) const;

    // Mutable so that the const Lookup overloads can fill the caches on first use.
    mutable JsonTypeInfoCache<bool> flag_;
    mutable JsonTypeInfoCache<InstalledPackage> installedPackage_;
    mutable JsonTypeInfoCache<Root> versionList_;
    mutable JsonTypeInfoCache<InstalledPackageList> installedPackageList_;
    mutable JsonTypeInfoCache<std::int64_t> int64_;
    mutable JsonTypeInfoCache<Text> text_;
};

}  // namespace Corvane::LarkspurCommon
