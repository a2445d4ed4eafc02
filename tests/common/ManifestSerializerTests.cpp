// The game configuration's JSON form: its keys, defaults on reading, all-values records, and its exact
// written form.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "JsonTestTypes.h"
#include "common/FileCatalog.h"
#include "common/ManifestSerializer.h"
#include "common/VersionList.h"

using namespace Corvane::LarkspurCommon;
using JsonTest::Read;
using JsonTest::ReadError;
using testing::HasSubstr;

namespace {

// These helpers bind the JsonTest readers to the manifest's root type; a chunk of 0 is the default
// that most reads use.
const JsonTypeInfo<TesselManifest>& ManifestType() {
    return ManifestSerializer::Default().TesselManifest();
}

std::shared_ptr<TesselManifest> ReadManifest(std::string_view json, std::size_t chunk = 0) {
    return Read(json, ManifestType(), chunk);
}

std::string ManifestError(std::string_view json) {
    return ReadError(json, ManifestType());
}

// This is the same helper as in the list tests: property keys in stored order.
std::vector<std::string> KeysOf(const JsonTypeInfoBase& type) {
    std::vector<std::string> keys;
    for (const auto& property : type.Properties()) {
        keys.push_back(property.Key());
    }
    return keys;
}

// Every key of the document, in writing order, with the defaults of the records' constructors.
constexpr std::string_view kDefaultManifest =
    R"({"manifestVersion":0,"gameVersion":"","friendlyGameVersion":"","requiredSpaceMB":0,)"
    R"("bootInfo":{"exeLocation":"","useBaseFolderForSaves":false,"extraArgs":"","gameName":"",)"
    R"("fenwickLocation":"","nwjsFolderId":""},)"
    R"("config":{"tesselPassword":"","packageIv":"","useTemporaryCache":true,"cacheFolderPath":"",)"
    R"("strictCacheIntegrity":false},)"
    R"("packageList":{"baseContent":[],"extraContent":[],"isDLEEncrypted":false},)"
    R"("binFileList":[],)"
    R"("playerServices":{"allowQuickLoad":false,"saveFolderLocationBase":0,"userFolderRelativeLocation":"",)"
    R"("saveFolderRelativeLocation":"","saveStorageFolderLocation":"","saveFileNameFormat":"",)"
    R"("saveFileExtension":"","isAutoSaveSlotSeparate":false,"autoSaveFileName":""}})";

}  // namespace

// The checks below add up to thirteen types. There are seven records (TesselManifest, BootConfig,
// PackageConfig, PackageCatalog, PlayerServicesConfig, FileEntry and Package), the two vectors of
// Package and FileEntry, and the bool, int32, int64 and Text leaves.
TEST(ManifestSerializer, KnowsExactlyTheThirteenTypesOfTheDocumentWithTheirKeys) {
    const auto& serializer = ManifestSerializer::Default();
    using M = TesselManifest;
    EXPECT_EQ(
        KeysOf(*serializer.GetTypeInfo<M>()),
        (std::vector<std::string>{"manifestVersion", "gameVersion", "friendlyGameVersion", "requiredSpaceMB",
                                  "bootInfo", "config", "packageList", "binFileList", "playerServices"}));
    EXPECT_EQ(KeysOf(*serializer.GetTypeInfo<M::BootConfig>()),
              (std::vector<std::string>{"exeLocation", "useBaseFolderForSaves", "extraArgs", "gameName",
                                        "fenwickLocation", "nwjsFolderId"}));
    EXPECT_EQ(KeysOf(*serializer.GetTypeInfo<M::PackageConfig>()),
              (std::vector<std::string>{"tesselPassword", "packageIv", "useTemporaryCache", "cacheFolderPath",
                                        "strictCacheIntegrity"}));
    EXPECT_EQ(KeysOf(*serializer.GetTypeInfo<M::PackageCatalog>()),
              (std::vector<std::string>{"baseContent", "extraContent", "isDLEEncrypted"}));
    EXPECT_EQ(KeysOf(*serializer.GetTypeInfo<M::PlayerServicesConfig>()),
              (std::vector<std::string>{"allowQuickLoad", "saveFolderLocationBase",
                                        "userFolderRelativeLocation", "saveFolderRelativeLocation",
                                        "saveStorageFolderLocation", "saveFileNameFormat",
                                        "saveFileExtension", "isAutoSaveSlotSeparate", "autoSaveFileName"}));
    EXPECT_EQ(KeysOf(*serializer.GetTypeInfo<M::FileEntry>()),
              (std::vector<std::string>{"fileName", "fileHash"}));
    EXPECT_EQ(KeysOf(*serializer.GetTypeInfo<Package>()),
              (std::vector<std::string>{"packageId", "packageLocation", "packageVersion"}));

    // The all-values records fill their constructors' values, in position order, and have no setters.
    for (const auto& property : serializer.GetTypeInfo<Package>()->Properties()) {
        EXPECT_FALSE(property.HasSetter());
    }
    // Property 2 is packageVersion, and it fills constructor argument 2, so key order and argument
    // order line up.
    EXPECT_EQ(serializer.GetTypeInfo<Package>()->Properties()[2].ConstructorPosition(), 2u);
    // FileEntry is built from its values like Package, while BootConfig is default-constructed and
    // then filled through setters.
    EXPECT_EQ(serializer.GetTypeInfo<M::FileEntry>()->Creation(), JsonCreation::ValueConstructor);
    EXPECT_EQ(serializer.GetTypeInfo<M::BootConfig>()->Creation(), JsonCreation::DefaultConstructor);
    // The vector's element type is the same Package object, not a copy of it.
    EXPECT_EQ(serializer.GetTypeInfo<std::vector<std::shared_ptr<Package>>>()->ElementType(),
              serializer.GetTypeInfo<Package>());
    EXPECT_EQ(serializer.GetTypeInfo<std::vector<std::shared_ptr<M::FileEntry>>>()->Kind(),
              JsonValueKind::Array);
    EXPECT_EQ(serializer.GetTypeInfo<bool>()->Kind(), JsonValueKind::Flag);
    EXPECT_EQ(serializer.GetTypeInfo<std::int32_t>()->Kind(), JsonValueKind::Int32);
    EXPECT_EQ(serializer.GetTypeInfo<std::int64_t>()->Kind(), JsonValueKind::Int64);
    EXPECT_EQ(serializer.GetTypeInfo<Text>()->Kind(), JsonValueKind::Text);

    // Nothing else.
    EXPECT_EQ(serializer.GetTypeInfo<VersionList>(), nullptr);
    EXPECT_EQ(serializer.GetTypeInfo<FileCatalog>(), nullptr);
    EXPECT_EQ(serializer.GetTypeInfo<InstalledPackage>(), nullptr);
    EXPECT_EQ(serializer.GetTypeInfo<std::string>(), nullptr);
    EXPECT_EQ(serializer.GetTypeInfo<double>(), nullptr);

    // Built once and kept: every request gives the same object, the nested ones included.
    EXPECT_EQ(&serializer.TesselManifest(), serializer.GetTypeInfo<M>());
    // Property 4 is bootInfo, and its value type is the same object that GetTypeInfo returns for
    // BootConfig.
    EXPECT_EQ(&serializer.GetTypeInfo<M>()->Properties()[4].ValueType(),
              serializer.GetTypeInfo<M::BootConfig>());
    // Default hands out a single serializer instance.
    EXPECT_EQ(&ManifestSerializer::Default(), &serializer);
}

// Eight threads race on the first call to Default and TesselManifest, and all of them must see one
// address.
TEST(ManifestSerializer, FirstRequestsFromManyThreadsGetOneTypeInformation) {
    std::vector<std::thread> threads;
    std::vector<const void*> seen(8);
    for (std::size_t t = 0; t < seen.size(); ++t) {
        // Each thread writes only its own slot of seen, and every thread is joined before the
        // slots are read.
        threads.emplace_back([&seen, t] { seen[t] = &ManifestSerializer::Default().TesselManifest(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const void* info : seen) {
        EXPECT_EQ(info, seen[0]);
    }
}

TEST(ManifestSerializer, MissingKeysKeepTheRecordsDefaults) {
    // Writing the result of reading {} must reproduce kDefaultManifest exactly, so every missing
    // key keeps its constructor value, including useTemporaryCache set to true.
    const auto empty = ReadManifest("{}");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(JsonSerializer::Serialize(empty, ManifestType()), kDefaultManifest);

    struct DefaultCase {
        std::string json;
        bool useTemporaryCache;
    };
    // An empty config and an unrelated key both leave useTemporaryCache true; only the exact
    // lowercase key sets it to false.
    for (const auto& c : std::vector<DefaultCase>{{R"({"config": {}})", true},
                                                  {R"({"manifestVersion": 8})", true},
                                                  {R"({"config": {"useTemporaryCache": false}})", false},
                                                  {R"({"config": {"UseTemporaryCache": false}})", true}}) {
        const auto manifest = ReadManifest(c.json);
        // A missing config key must still leave a constructed config record.
        ASSERT_NE(manifest->Config(), nullptr) << c.json;
        EXPECT_EQ(manifest->Config()->UseTemporaryCache(), c.useTemporaryCache) << c.json;
    }

    // A key with a capital first letter is not a key of the document.
    const auto capital = ReadManifest(R"({"packageList": {"IsDLEEncrypted": true}, "ManifestVersion": 8})");
    // The capitalized keys are skipped, so both values stay at their defaults.
    EXPECT_FALSE(capital->PackageList()->IsDLEEncrypted());
    EXPECT_EQ(capital->ManifestVersion(), 0);
}

TEST(ManifestSerializer, ReadsTheEdgeCasesOfTheDocument) {
    struct EdgeCase {
        std::string json;
        std::function<void(const TesselManifest&)> check;  // empty: the read must fail
        std::string error = {};
    };
    // Integers reject any fraction or exponent, even 8.0 and 8e0, and a repeated key keeps its
    // last value. 5000000000 fits the int64 requiredSpaceMB field, while 2147483648, one past
    // INT32_MAX, is out of range for the int32 saveFolderLocationBase, which does take -3.
    const std::vector<EdgeCase> cases = {
        {R"({"manifestVersion": 8})", [](const TesselManifest& m) { EXPECT_EQ(m.ManifestVersion(), 8); }},
        {R"({"manifestVersion": 8.0})", {}, "no fraction"},
        {R"({"manifestVersion": 8e0})", {}, "no exponent"},
        {R"({"manifestVersion": "8"})", {}, "found a string"},
        {R"({"manifestVersion": 7, "manifestVersion": 8})",
         [](const TesselManifest& m) { EXPECT_EQ(m.ManifestVersion(), 8); }},
        {R"({"requiredSpaceMB": 5000000000})",
         [](const TesselManifest& m) { EXPECT_EQ(m.RequiredSpaceMB(), 5000000000); }},
        {R"({"playerServices": {"saveFolderLocationBase": 2147483648}})", {}, "outside the range"},
        {R"({"playerServices": {"saveFolderLocationBase": -3}})",
         [](const TesselManifest& m) { EXPECT_EQ(m.PlayerServices()->SaveFolderLocationBase(), -3); }},
        {R"({"packageList": {"baseContent": [{"packageId": "a", "packageLocation": "p/a.pak"}]}})",
         [](const TesselManifest& m) {
             // In a value-constructed package, an absent version becomes 0.
             const auto& p = m.PackageList()->BaseContent()->at(0);
             EXPECT_EQ(p->PackageId(), "a");
             EXPECT_EQ(p->PackageLocation(), "p/a.pak");
             EXPECT_EQ(p->PackageVersion(), 0);
         }},
        {R"({"packageList": {"extraContent": [{"packageVersion": 4294967297, "packageLocation": ""}]}})",
         [](const TesselManifest& m) {
             // 4294967297 is 2^32 + 1, so packageVersion is read as 64 bits; an absent identifier
             // gives none, while an empty location stays "".
             const auto& p = m.PackageList()->ExtraContent()->at(0);
             EXPECT_EQ(p->PackageId(), std::nullopt);
             EXPECT_EQ(p->PackageLocation(), "");
             EXPECT_EQ(p->PackageVersion(), 4294967297);
         }},
        {R"({"packageList": {"baseContent": [{}]}})",
         [](const TesselManifest& m) {
             // An empty object fills every constructor argument with none or zero; a null version,
             // as the next case shows, is an error because int64 takes no null.
             const auto& p = m.PackageList()->BaseContent()->at(0);
             EXPECT_EQ(p->PackageId(), std::nullopt);
             EXPECT_EQ(p->PackageLocation(), std::nullopt);
             EXPECT_EQ(p->PackageVersion(), 0);
         }},
        {R"({"packageList": {"baseContent": [{"packageVersion": null}]}})", {}, "found null"},
        {R"({"packageList": {"baseContent": {}}})", {}, "expected an array or null, found an object"},
        {R"({"binFileList": null})", [](const TesselManifest& m) { EXPECT_EQ(m.BinFileList(), nullptr); }},
        {R"({"binFileList": []})",
         [](const TesselManifest& m) {
             // null and [] are kept apart: the first gives a null pointer, the second an allocated
             // empty vector.
             ASSERT_NE(m.BinFileList(), nullptr);
             EXPECT_TRUE(m.BinFileList()->empty());
         }},
        {R"({"binFileList": [{"fileName": "a", "fileHash": "h"}, null]})",
         [](const TesselManifest& m) {
             ASSERT_EQ(m.BinFileList()->size(), 2u);
             EXPECT_EQ(m.BinFileList()->at(0)->FileName(), "a");
             EXPECT_EQ(m.BinFileList()->at(0)->FileHash(), "h");
             // A null entry in the list is kept as a null pointer.
             EXPECT_EQ(m.BinFileList()->at(1), nullptr);
         }},
        {R"({"bootInfo": null, "config": null, "packageList": null, "playerServices": null, "gameVersion": null})",
         [](const TesselManifest& m) {
             // Every record and string property accepts null, while flags and integers do not.
             // friendlyGameVersion is absent here and keeps its empty default.
             EXPECT_EQ(m.BootInfo(), nullptr);
             EXPECT_EQ(m.Config(), nullptr);
             EXPECT_EQ(m.PackageList(), nullptr);
             EXPECT_EQ(m.PlayerServices(), nullptr);
             EXPECT_EQ(m.GameVersion(), std::nullopt);
             EXPECT_EQ(m.FriendlyGameVersion(), "");
         }},
        {R"({"bootInfo": {"useBaseFolderForSaves": null}})", {}, "found null"},
        {R"({"bootInfo": {"gameName": 5}})",
         {},
         "for \"gameName\": expected a string or null, found a number"},
        {R"({"unknown": )" + std::string(59, '[') + "{}" + std::string(59, ']') + "}",
         [](const TesselManifest& m) { EXPECT_EQ(m.ManifestVersion(), 0); }},
        {R"({"unknown": )" + std::string(64, '[') + std::string(64, ']') + "}", {}, "more than 64 levels"},
        {R"({"unknown": )" + std::string(63, '[') + std::string(63, ']') + "}",
         [](const TesselManifest& m) { EXPECT_EQ(m.ManifestVersion(), 0); }},
        {R"({"manifestVersion": 8 /* eight */})", {}, "Invalid JSON"},
        {R"({"manifestVersion": 8,})", {}, "Invalid JSON"},
        {"\xEF\xBB\xBF{\"manifestVersion\": 8}",
         [](const TesselManifest& m) { EXPECT_EQ(m.ManifestVersion(), 8); }},
        {"[]", {}, "root must be an object or null"},
        {"", {}, "holds no JSON value"},
        {"{} {}", {}, "after the root value"},
    };
    // Depth counts the outer object, so 63 arrays make 64 levels and read, while 64 arrays make 65
    // and fail; unknown keys are skipped whatever they hold. Comments and trailing commas are
    // invalid, and a leading UTF-8 byte order mark is skipped.
    for (const auto& c : cases) {
        // Only the first 80 characters are traced, which keeps the long nesting cases readable.
        SCOPED_TRACE(c.json.substr(0, 80));
        if (c.check) {
            // Successful reads pass 2 as Read's chunk argument.
            const auto manifest = ReadManifest(c.json, 2);
            ASSERT_NE(manifest, nullptr);
            c.check(*manifest);
        } else {
            EXPECT_THAT(ManifestError(c.json), HasSubstr(c.error));
        }
    }
    // A bare null root reads as a null pointer.
    EXPECT_EQ(ReadManifest("null"), nullptr);
}

TEST(ManifestSerializer, WritesEveryKeyInTableOrderAndReadsItBack) {
    auto manifest = std::make_shared<TesselManifest>();
    manifest->SetManifestVersion(8);
    manifest->SetGameVersion(std::nullopt);
    manifest->SetFriendlyGameVersion("1.0 <\xCE\xB2>");
    // A negative value beyond the int32 range is written in full.
    manifest->SetRequiredSpaceMB(-5000000000);
    manifest->BootInfo()->SetGameName("\xC3\xA9\"\\\n");
    manifest->Config()->SetTesselPassword("p&w'd+`");
    manifest->Config()->SetUseTemporaryCache(false);
    manifest->PackageList()->SetBaseContent(
        std::make_shared<std::vector<std::shared_ptr<Package>>>(std::vector<std::shared_ptr<Package>>{
            std::make_shared<Package>("base", "data/base.pak", 3), nullptr}));
    manifest->PackageList()->SetExtraContent(nullptr);
    manifest->BinFileList()->push_back(std::make_shared<TesselManifest::FileEntry>("a/b", std::nullopt));
    manifest->SetPlayerServices(nullptr);

    const std::string json = JsonSerializer::Serialize(manifest, ManifestType());
    EXPECT_EQ(
        json,
        R"({"manifestVersion":8,"gameVersion":null,"friendlyGameVersion":"1.0 \u003C\u03B2\u003E",)"
        R"("requiredSpaceMB":-5000000000,)"
        R"("bootInfo":{"exeLocation":"","useBaseFolderForSaves":false,"extraArgs":"",)"
        R"("gameName":"\u00E9\u0022\\\n","fenwickLocation":"","nwjsFolderId":""},)"
        R"("config":{"tesselPassword":"p\u0026w\u0027d\u002B\u0060","packageIv":"","useTemporaryCache":false,)"
        R"("cacheFolderPath":"","strictCacheIntegrity":false},)"
        R"("packageList":{"baseContent":[{"packageId":"base","packageLocation":"data/base.pak",)"
        R"("packageVersion":3},null],"extraContent":null,"isDLEEncrypted":false},)"
        R"("binFileList":[{"fileName":"a/b","fileHash":null}],"playerServices":null})");

    // Reading the output and writing it again must give identical text, and the escapes must
    // decode back to the original bytes.
    const auto back = ReadManifest(json);
    EXPECT_EQ(JsonSerializer::Serialize(back, ManifestType()), json);
    EXPECT_EQ(back->BootInfo()->GameName(), "\xC3\xA9\"\\\n");
    EXPECT_EQ(back->PackageList()->BaseContent()->at(0)->PackageVersion(), 3);
    // A null root pointer writes the literal null.
    EXPECT_EQ(JsonSerializer::Serialize<TesselManifest>(nullptr, ManifestType()), "null");
}

TEST(ManifestSerializer, NestedTypesReadAndWriteOnTheirOwn) {
    // A nested type's information also works as a root on its own; reading without fileName leaves
    // it none.
    const auto& fileEntry = *ManifestSerializer::Default().GetTypeInfo<TesselManifest::FileEntry>();
    EXPECT_EQ(JsonSerializer::Serialize(std::make_shared<TesselManifest::FileEntry>("a/b", std::nullopt),
                                        fileEntry),
              R"({"fileName":"a/b","fileHash":null})");
    const auto entry = Read(R"({"fileHash": "h"})", fileEntry);
    EXPECT_EQ(entry->FileName(), std::nullopt);
    EXPECT_EQ(entry->FileHash(), "h");
}
