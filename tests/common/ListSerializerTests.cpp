// The JSON forms of the installed-package list and of the file catalog.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "JsonTestTypes.h"
#include "common/FileListSerializer.h"
#include "common/TesselManifest.h"
#include "common/VersionListSerializer.h"

using namespace Corvane::LarkspurCommon;
using JsonTest::Read;
using JsonTest::ReadError;
using testing::HasSubstr;

namespace {

// These are shorthands for the root type information of each serializer's Default instance.
const JsonTypeInfo<VersionList>& VersionListType() {
    return VersionListSerializer::Default().VersionList();
}
const JsonTypeInfo<FileCatalog>& CatalogType() {
    return FileListSerializer::Default().FileCatalog();
}

// Returns the property keys in stored order, which the tests treat as the order in which keys are
// written.
std::vector<std::string> KeysOf(const JsonTypeInfoBase& type) {
    std::vector<std::string> keys;
    for (const auto& property : type.Properties()) {
        keys.push_back(property.Key());
    }
    return keys;
}

}  // namespace

TEST(VersionListSerializer, WritesTheInstalledListExactlyAndReadsItBack) {
    auto list = std::make_shared<VersionList>();
    list->BasePackages()->push_back(std::make_shared<InstalledPackage>("abc", 3));
    // The written form is compact, with keys in property order; an empty add-on list becomes []
    // and the flag becomes false.
    const std::string json = JsonSerializer::Serialize(list, VersionListType());
    EXPECT_EQ(
        json,
        R"({"basePackages":[{"packageId":"abc","packageVersion":3}],"addOnPackages":[],"isDLEEncrypted":false})");

    const auto back = Read(json, VersionListType());
    ASSERT_EQ(back->BasePackages()->size(), 1u);
    EXPECT_EQ(back->BasePackages()->at(0)->PackageId(), "abc");
    EXPECT_EQ(back->BasePackages()->at(0)->PackageVersion(), 3);
    // The add-on list reads back as an allocated empty vector, not as null.
    EXPECT_TRUE(back->AddOnPackages()->empty());
    EXPECT_FALSE(back->IsDLEEncrypted());

    // These steps cover the null paths: a null list is written as null, a null array element as
    // null, and a package with no identifier as null, with INT64_MIN written out in full.
    list->SetIsDLEEncrypted(true);
    list->SetAddOnPackages(nullptr);
    list->BasePackages()->push_back(nullptr);
    list->BasePackages()->push_back(std::make_shared<InstalledPackage>(std::nullopt, INT64_MIN));
    EXPECT_EQ(
        JsonSerializer::Serialize(list, VersionListType()),
        R"({"basePackages":[{"packageId":"abc","packageVersion":3},null,)"
        R"({"packageId":null,"packageVersion":-9223372036854775808}],"addOnPackages":null,"isDLEEncrypted":true})");
    // A null root pointer serializes to the literal null.
    EXPECT_EQ(JsonSerializer::Serialize<VersionList>(nullptr, VersionListType()), "null");
}

TEST(VersionListSerializer, ReadsTheEdgeCasesOfTheList) {
    struct ListCase {
        std::string json;
        std::function<void(const VersionList&)> check;  // empty: the read must fail
        // This text must appear in the read error whenever check is empty.
        std::string error = {};
    };
    // A missing key keeps the value from the record's constructor, a key with a capital first
    // letter is ignored as unknown, and a value of the wrong JSON kind fails with a message naming
    // what was found. 9223372036854775808 is one past INT64_MAX, so it is out of range.
    const std::vector<ListCase> cases = {
        {"{}",
         [](const VersionList& v) {
             // Reading starts from a default-constructed record, so absent lists are empty vectors
             // and not null.
             EXPECT_TRUE(v.BasePackages()->empty());
             EXPECT_TRUE(v.AddOnPackages()->empty());
             EXPECT_FALSE(v.IsDLEEncrypted());
         }},
        // An installed package is made by its default constructor: a missing identifier is empty, not none.
        {R"({"basePackages": [{"packageVersion": 7}]})",
         [](const VersionList& v) {
             // This empty identifier differs from the file entry below, where a missing string
             // stays none.
             EXPECT_EQ(v.BasePackages()->at(0)->PackageId(), "");
             EXPECT_EQ(v.BasePackages()->at(0)->PackageVersion(), 7);
         }},
        {R"({"basePackages": [{"packageId": "x"}]})",
         [](const VersionList& v) { EXPECT_EQ(v.BasePackages()->at(0)->PackageVersion(), 0); }},
        {R"({"basePackages": [{"packageId": null}]})",
         [](const VersionList& v) { EXPECT_EQ(v.BasePackages()->at(0)->PackageId(), std::nullopt); }},
        {R"({"basePackages": [{"PackageId": "x", "packageVersion": 1}], "IsDLEEncrypted": true})",
         [](const VersionList& v) {
             // Keys match case-sensitively, so "PackageId" and "IsDLEEncrypted" leave both values
             // at their defaults.
             EXPECT_EQ(v.BasePackages()->at(0)->PackageId(), "");
             EXPECT_FALSE(v.IsDLEEncrypted());
         }},
        {R"({"addOnPackages": null, "isDLEEncrypted": true})",
         [](const VersionList& v) {
             // An explicit null replaces the default list with a null pointer, unlike an absent
             // key.
             EXPECT_EQ(v.AddOnPackages(), nullptr);
             EXPECT_TRUE(v.IsDLEEncrypted());
         }},
        {R"({"basePackages": [{"packageVersion": "3"}]})", {}, "found a string"},
        {R"({"isDLEEncrypted": 1})", {}, "found a number"},
        {R"({"basePackages": [{"packageVersion": 9223372036854775808}]})", {}, "outside the range"},
        {R"({"basePackages": [{"packageVersion": 3.5}]})", {}, "no fraction"},
        {R"({"basePackages": {}})", {}, "found an object"},
        {R"({"basePackages": [7]})", {}, "found a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        if (c.check) {
            // Successful reads pass 3 as Read's chunk argument; the failing cases go through
            // ReadError, which takes none.
            const auto list = Read(c.json, VersionListType(), 3);
            ASSERT_NE(list, nullptr);
            c.check(*list);
        } else {
            EXPECT_THAT(ReadError(c.json, VersionListType()), HasSubstr(c.error));
        }
    }
    // A bare null root reads as a null pointer, not as an error.
    EXPECT_EQ(Read("null", VersionListType()), nullptr);
}

TEST(VersionListSerializer, KnowsOnlyTheTypesOfTheList) {
    // The list serializer holds only what VersionList reaches: the record, its package record, the
    // package vector, and the bool, int64 and Text leaves. int32, Package and TesselManifest are
    // absent.
    const auto& serializer = VersionListSerializer::Default();
    EXPECT_EQ(KeysOf(serializer.VersionList()),
              (std::vector<std::string>{"basePackages", "addOnPackages", "isDLEEncrypted"}));
    EXPECT_EQ(KeysOf(*serializer.GetTypeInfo<InstalledPackage>()),
              (std::vector<std::string>{"packageId", "packageVersion"}));
    EXPECT_NE(serializer.GetTypeInfo<std::vector<std::shared_ptr<InstalledPackage>>>(), nullptr);
    EXPECT_NE(serializer.GetTypeInfo<bool>(), nullptr);
    EXPECT_NE(serializer.GetTypeInfo<std::int64_t>(), nullptr);
    EXPECT_NE(serializer.GetTypeInfo<Text>(), nullptr);
    EXPECT_EQ(serializer.GetTypeInfo<std::int32_t>(), nullptr);
    EXPECT_EQ(serializer.GetTypeInfo<Package>(), nullptr);
    EXPECT_EQ(serializer.GetTypeInfo<TesselManifest>(), nullptr);
    // Comparing addresses shows that the root accessor and GetTypeInfo return the same stored
    // object.
    EXPECT_EQ(&serializer.VersionList(), serializer.GetTypeInfo<VersionList>());
}

TEST(FileListSerializer, ReadsAndWritesTheCatalog) {
    struct CatalogCase {
        std::string json;
        std::function<void(const FileCatalog&)> check;  // empty: the read must fail
        std::string error = {};
    };
    const std::vector<CatalogCase> cases = {
        {"{}", [](const FileCatalog& c) { EXPECT_TRUE(c.Catalog()->empty()); }},
        {R"({"catalog": null})", [](const FileCatalog& c) { EXPECT_EQ(c.Catalog(), nullptr); }},
        // A file entry without a digest keeps none, which no computed digest equals.
        {R"({"catalog": [{"fileName": "a/b.txt"}]})",
         [](const FileCatalog& c) {
             EXPECT_EQ(c.Catalog()->at(0)->FileName(), "a/b.txt");
             EXPECT_EQ(c.Catalog()->at(0)->FileHash(), std::nullopt);
         }},
        {R"({"catalog": [{"FileName": "a", "fileHash": "h"}, null]})",
         [](const FileCatalog& c) {
             // The capitalized key is ignored, so fileName stays none rather than empty, while
             // fileHash is read normally.
             EXPECT_EQ(c.Catalog()->at(0)->FileName(), std::nullopt);
             EXPECT_EQ(c.Catalog()->at(0)->FileHash(), "h");
             // A null array element is kept as a null pointer, which gives the catalog two
             // entries.
             EXPECT_EQ(c.Catalog()->at(1), nullptr);
         }},
        {R"({"catalog": [{"fileName": 1}]})", {}, "found a number"},
        {R"({"catalog": "a"})", {}, "found a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        if (c.check) {
            // The catalog reads pass 1 as Read's chunk argument.
            const auto catalog = Read(c.json, CatalogType(), 1);
            ASSERT_NE(catalog, nullptr);
            c.check(*catalog);
        } else {
            EXPECT_THAT(ReadError(c.json, CatalogType()), HasSubstr(c.error));
        }
    }
    EXPECT_EQ(Read("null", CatalogType()), nullptr);

    auto catalog = std::make_shared<FileCatalog>();
    catalog->Catalog()->push_back(std::make_shared<TesselManifest::FileEntry>("data/\xC3\xA9.json", "ab"));
    catalog->Catalog()->push_back(std::make_shared<TesselManifest::FileEntry>(std::nullopt, ""));
    EXPECT_EQ(
        JsonSerializer::Serialize(catalog, CatalogType()),
        R"({"catalog":[{"fileName":"data/\u00E9.json","fileHash":"ab"},{"fileName":null,"fileHash":""}]})");

    // This serializer holds FileCatalog, FileEntry, their vector and Text, and nothing from the
    // list or manifest documents.
    const auto& serializer = FileListSerializer::Default();
    EXPECT_EQ(KeysOf(*serializer.GetTypeInfo<FileCatalog>()), (std::vector<std::string>{"catalog"}));
    EXPECT_EQ(KeysOf(*serializer.GetTypeInfo<TesselManifest::FileEntry>()),
              (std::vector<std::string>{"fileName", "fileHash"}));
    EXPECT_NE(serializer.GetTypeInfo<std::vector<std::shared_ptr<TesselManifest::FileEntry>>>(), nullptr);
    EXPECT_NE(serializer.GetTypeInfo<Text>(), nullptr);
    EXPECT_EQ(serializer.GetTypeInfo<bool>(), nullptr);
    EXPECT_EQ(serializer.GetTypeInfo<VersionList>(), nullptr);
}
