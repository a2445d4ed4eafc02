// The JSON documents of the reference files, written by an independent tool, read through the system's
// readers and compared field by field with what that tool put in.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "JsonTestTypes.h"
#include "common/FileListSerializer.h"
#include "common/ManifestSerializer.h"
#include "support/Scratch.h"

using namespace Corvane::LarkspurCommon;
using JsonTest::Read;
namespace json = boost::json;

namespace {

// Returns JSON null when no shared test-data folder is configured or the fixture file is absent,
// which the test turns into a skip. A malformed file instead throws from json::parse.
json::value LoadFixtures() {
    const auto path = Support::SharedTestData() / "fixtures" / "fixtures.json";
    if (Support::SharedTestData().empty() || !std::filesystem::exists(path)) {
        return nullptr;
    }
    const auto bytes = Support::ReadFile(path);
    return json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The value of key in object, or the record's default when the object lacks it.
Text ExpectedText(const json::object& object, std::string_view key, const Text& fallback) {
    // A present key that holds neither null nor a string makes as_string throw, which fails the
    // test instead of comparing a wrong kind.
    const auto* value = object.if_contains(key);
    if (value == nullptr) {
        return fallback;
    }
    if (value->is_null()) {
        return std::nullopt;
    }
    return std::string(value->as_string());
}

std::int64_t ExpectedInteger(const json::object& object, std::string_view key) {
    const auto* value = object.if_contains(key);
    // A missing number is expected as 0. to_number converts the stored number to int64_t and
    // throws when the value is not a number that fits.
    return value == nullptr ? 0 : value->to_number<std::int64_t>();
}

bool ExpectedFlag(const json::object& object, std::string_view key, bool fallback) {
    const auto* value = object.if_contains(key);
    // A present key must hold a boolean, or as_bool throws.
    return value == nullptr ? fallback : value->as_bool();
}

const json::object* ExpectedObject(const json::object& object, std::string_view key) {
    const auto* value = object.if_contains(key);
    // Absent and null both give nullptr, so callers cannot tell them apart and compare against
    // kEmpty either way.
    return value == nullptr || value->is_null() ? nullptr : &value->as_object();
}

// Stands for a nested object that is absent or null, so every Expected lookup in it falls back to
// the default that is passed.
const json::object kEmpty;

// A missing key leaves the default empty list, null gives no list, and every element (or null) is compared in
// order by expectElement.
template <class Element, class ExpectElement>
void ExpectList(const json::object& object, std::string_view key, const SharedList<Element>& actual,
                ExpectElement expectElement) {
    // Names the key in any failure message raised here or inside expectElement.
    SCOPED_TRACE(std::string(key));
    const auto* value = object.if_contains(key);
    if (value == nullptr) {
        ASSERT_NE(actual, nullptr);
        EXPECT_TRUE(actual->empty());
        return;
    }
    if (value->is_null()) {
        EXPECT_EQ(actual, nullptr);
        return;
    }
    const auto& array = value->as_array();
    ASSERT_NE(actual, nullptr);
    // Checked with ASSERT so that a short list ends this helper before at(i) is called past its
    // end.
    ASSERT_EQ(actual->size(), array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
        if (array[i].is_null()) {
            EXPECT_EQ(actual->at(i), nullptr);
            continue;
        }
        ASSERT_NE(actual->at(i), nullptr);
        // as_object throws when a non-null element is not an object.
        expectElement(array[i].as_object(), *actual->at(i));
    }
}

void ExpectFileEntries(const json::object& object, std::string_view key,
                       const SharedList<TesselManifest::FileEntry>& actual) {
    ExpectList(object, key, actual,
               [](const json::object& entry, const TesselManifest::FileEntry& fileEntry) {
                   // Entry texts default to none, unlike the manifest's own texts, which default
                   // to empty.
                   EXPECT_EQ(fileEntry.FileName(), ExpectedText(entry, "fileName", std::nullopt));
                   EXPECT_EQ(fileEntry.FileHash(), ExpectedText(entry, "fileHash", std::nullopt));
               });
}

void ExpectPackages(const json::object& object, std::string_view key, const SharedList<Package>& actual) {
    ExpectList(object, key, actual, [](const json::object& expected, const Package& package) {
        EXPECT_EQ(package.PackageId(), ExpectedText(expected, "packageId", std::nullopt));
        EXPECT_EQ(package.PackageLocation(), ExpectedText(expected, "packageLocation", std::nullopt));
        // A missing packageVersion is expected as 0, through ExpectedInteger.
        EXPECT_EQ(package.PackageVersion(), ExpectedInteger(expected, "packageVersion"));
    });
}

void ExpectManifest(const json::object& m, const TesselManifest& actual) {
    // Each manifest field is compared with the fixture value or, when the key is missing, with the
    // default passed here: empty text, 0, and for each flag its own default, such as true for
    // useTemporaryCache.
    EXPECT_EQ(actual.ManifestVersion(), ExpectedInteger(m, "manifestVersion"));
    EXPECT_EQ(actual.GameVersion(), ExpectedText(m, "gameVersion", ""));
    EXPECT_EQ(actual.FriendlyGameVersion(), ExpectedText(m, "friendlyGameVersion", ""));
    EXPECT_EQ(actual.RequiredSpaceMB(), ExpectedInteger(m, "requiredSpaceMB"));

    // bootInfo, config, packageList and playerServices must exist on the read manifest even when
    // the fixture lacks them; their fields are then checked against the defaults through kEmpty.
    const auto& boot = ExpectedObject(m, "bootInfo") ? *ExpectedObject(m, "bootInfo") : kEmpty;
    ASSERT_NE(actual.BootInfo(), nullptr);
    EXPECT_EQ(actual.BootInfo()->ExeLocation(), ExpectedText(boot, "exeLocation", ""));
    EXPECT_EQ(actual.BootInfo()->UseBaseFolderForSaves(), ExpectedFlag(boot, "useBaseFolderForSaves", false));
    EXPECT_EQ(actual.BootInfo()->ExtraArgs(), ExpectedText(boot, "extraArgs", ""));
    EXPECT_EQ(actual.BootInfo()->GameName(), ExpectedText(boot, "gameName", ""));
    EXPECT_EQ(actual.BootInfo()->FenwickLocation(), ExpectedText(boot, "fenwickLocation", ""));
    EXPECT_EQ(actual.BootInfo()->NwjsFolderId(), ExpectedText(boot, "nwjsFolderId", ""));

    const auto& config = ExpectedObject(m, "config") ? *ExpectedObject(m, "config") : kEmpty;
    ASSERT_NE(actual.Config(), nullptr);
    EXPECT_EQ(actual.Config()->TesselPassword(), ExpectedText(config, "tesselPassword", ""));
    EXPECT_EQ(actual.Config()->PackageIv(), ExpectedText(config, "packageIv", ""));
    EXPECT_EQ(actual.Config()->UseTemporaryCache(), ExpectedFlag(config, "useTemporaryCache", true));
    EXPECT_EQ(actual.Config()->CacheFolderPath(), ExpectedText(config, "cacheFolderPath", ""));
    EXPECT_EQ(actual.Config()->StrictCacheIntegrity(), ExpectedFlag(config, "strictCacheIntegrity", false));

    const auto& packages = ExpectedObject(m, "packageList") ? *ExpectedObject(m, "packageList") : kEmpty;
    ASSERT_NE(actual.PackageList(), nullptr);
    ExpectPackages(packages, "baseContent", actual.PackageList()->BaseContent());
    ExpectPackages(packages, "extraContent", actual.PackageList()->ExtraContent());
    EXPECT_EQ(actual.PackageList()->IsDLEEncrypted(), ExpectedFlag(packages, "isDLEEncrypted", false));

    // The manifest's own file list sits at the top level, not inside another object.
    ExpectFileEntries(m, "binFileList", actual.BinFileList());

    const auto& saves = ExpectedObject(m, "playerServices") ? *ExpectedObject(m, "playerServices") : kEmpty;
    const auto& p = actual.PlayerServices();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->AllowQuickLoad(), ExpectedFlag(saves, "allowQuickLoad", false));
    EXPECT_EQ(p->SaveFolderLocationBase(), ExpectedInteger(saves, "saveFolderLocationBase"));
    EXPECT_EQ(p->UserFolderRelativeLocation(), ExpectedText(saves, "userFolderRelativeLocation", ""));
    EXPECT_EQ(p->SaveFolderRelativeLocation(), ExpectedText(saves, "saveFolderRelativeLocation", ""));
    EXPECT_EQ(p->SaveStorageFolderLocation(), ExpectedText(saves, "saveStorageFolderLocation", ""));
    EXPECT_EQ(p->SaveFileNameFormat(), ExpectedText(saves, "saveFileNameFormat", ""));
    EXPECT_EQ(p->SaveFileExtension(), ExpectedText(saves, "saveFileExtension", ""));
    EXPECT_EQ(p->IsAutoSaveSlotSeparate(), ExpectedFlag(saves, "isAutoSaveSlotSeparate", false));
    EXPECT_EQ(p->AutoSaveFileName(), ExpectedText(saves, "autoSaveFileName", ""));
}

}  // namespace

TEST(JsonFixtures, DocumentsOfAnIndependentWriterReadFieldByField) {
    const json::value fixtures = LoadFixtures();
    if (fixtures.is_null()) {
        GTEST_SKIP() << "fixtures.json not found beside the checkout (../shared/testdata/fixtures)";
    }
    int records = 0;
    int nones = 0;
    // at() throws if the fixtures have no "protected" array, which fails the test.
    for (const auto& entry : fixtures.at("protected").as_array()) {
        const auto& object = entry.as_object();
        const std::string_view result = object.at("result").as_string();
        if (result != "record" && result != "none") {
            continue;  // failures of the protected-file layers, whose JSON is not given
        }
        const std::string_view reader = object.at("reader").as_string();
        // An entry without json is read as JSON null, which serializes to "null", the root that
        // gives none.
        const json::value& expected = object.contains("json") ? object.at("json") : json::value(nullptr);
        SCOPED_TRACE(std::string(object.at("file").as_string()));
        // The independent writer's text, compact and pretty, whole and in small blocks.
        for (const std::string& text :
             {json::serialize(expected), "\n\t " + json::serialize(expected) + "\r\n"}) {
            // Chunk 0 reads the text whole and 5 feeds it in small pieces, so each entry is read
            // four ways and counted four times.
            for (std::size_t chunk : {0u, 5u}) {
                // reader decides which serializer applies: "manifest" uses the manifest type, and
                // any other value uses the file catalog.
                if (reader == "manifest") {
                    const auto manifest = Read(text, ManifestSerializer::Default().TesselManifest(), chunk);
                    if (result == "none") {
                        EXPECT_EQ(manifest, nullptr);
                        ++nones;
                        // continue moves to the next chunk size, not to the next entry, so every
                        // none entry is counted once for each text and chunk size.
                        continue;
                    }
                    ASSERT_NE(manifest, nullptr);
                    ExpectManifest(expected.as_object(), *manifest);
                    ++records;
                } else {
                    const auto catalog = Read(text, FileListSerializer::Default().FileCatalog(), chunk);
                    if (result == "none") {
                        EXPECT_EQ(catalog, nullptr);
                        ++nones;
                        continue;
                    }
                    ASSERT_NE(catalog, nullptr);
                    // A catalog's list is compared under the key "catalog" of the fixture object,
                    // by the same rules as the manifest's file entries.
                    ExpectFileEntries(expected.as_object(), "catalog", catalog->Catalog());
                    ++records;
                }
            }
        }
    }
    // Both counts must be positive, so a fixture file that lacks either kind of entry, or whose
    // entries are all skipped, cannot pass without checking anything.
    EXPECT_GT(records, 0);
    EXPECT_GT(nones, 0);
}
