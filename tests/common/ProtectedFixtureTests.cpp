// Every protected file among the shared reference files, made by an independent writer, must give the result
// that fixtures.json lists: the record (compared field by field with the listed JSON, none and empty kept
// apart), none, or the error.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "common/BuildPasswords.h"
#include "common/JsonSerializer.h"
#include "common/LarkspurUtilities.h"
#include "platform/BrotliDecodeStream.h"
#include "support/Scratch.h"

using namespace Corvane::LarkspurCommon;
namespace json = boost::json;

namespace {

// Returns the empty path when no shared test data was found, else its fixtures subfolder; callers
// test emptiness to decide whether to skip. Each call asks Support::SharedTestData again.
std::filesystem::path FixtureFolder() {
    const auto shared = Support::SharedTestData();
    return shared.empty() ? shared : shared / "fixtures";
}

// A malformed fixtures.json, or one whose top level is not an object, throws here and fails the
// test in SetUp instead of skipping it.
json::object LoadFixtures() {
    return json::parse(Support::ReadText(FixtureFolder() / "fixtures.json")).as_object();
}

// What a record holds where the listed object lacks a key.
enum class Missing { Default, None };

// Compares one record's members with a JSON object, the way the reading rules map one onto the other. Each
// Expect... call names the key, so a failure says which member differs.
class RecordComparer {
public:
    // where_ is the dotted path printed with each failure, built up by nesting, e.g.
    // "GameConfig-x.lkcf" then ".bootInfo" then ".gameName".
    explicit RecordComparer(std::string where) : where_(std::move(where)) {}

    void ExpectText(const Text& actual, const json::object& object, const char* key, Missing missing,
                    const char* defaultText = "") const {
        const json::value* value = object.if_contains(key);
        // Three cases keep none and empty apart. An absent key gives Text() under Missing::None
        // but Text(defaultText) under Missing::Default, and null always gives Text(). So
        // {"gameName":null} expects none, while an absent gameName expects "". A value that is
        // neither null nor a string makes as_string throw.
        const Text expected = value == nullptr   ? (missing == Missing::None ? Text() : Text(defaultText))
                              : value->is_null() ? Text()
                                                 : Text(std::string(value->as_string()));
        EXPECT_EQ(actual, expected) << where_ << "." << key;
    }

    void ExpectInteger(std::int64_t actual, const json::object& object, const char* key) const {
        const json::value* value = object.if_contains(key);
        // An absent key expects 0. as_int64 accepts only a number stored as a signed integer, so a
        // listed 8.0 or a value too large for int64 throws instead of comparing.
        EXPECT_EQ(actual, value == nullptr ? 0 : value->as_int64()) << where_ << "." << key;
    }

    void ExpectFlag(bool actual, const json::object& object, const char* key,
                    bool defaultValue = false) const {
        const json::value* value = object.if_contains(key);
        // Unlike text, records and lists, a null flag is not allowed: as_bool throws on it.
        EXPECT_EQ(actual, value == nullptr ? defaultValue : value->as_bool()) << where_ << "." << key;
    }

    // A nested record: a missing key keeps the default record (compared against an empty object), null gives
    // none.
    template <class T, class Compare>
    void ExpectNested(const std::shared_ptr<T>& actual, const json::object& object, const char* key,
                      Compare compare) const {
        const json::value* value = object.if_contains(key);
        // A listed null means the reader must give no record at all, so no members are compared.
        if (value != nullptr && value->is_null()) {
            EXPECT_EQ(actual, nullptr) << where_ << "." << key;
            return;
        }
        // This ASSERT returns only from ExpectNested, so the caller's remaining Expect calls still
        // run and report their own members.
        ASSERT_NE(actual, nullptr) << where_ << "." << key;
        // An absent key compares against an empty object, so every member of the default record
        // must equal its own default.
        compare(RecordComparer(where_ + "." + key), *actual,
                value == nullptr ? json::object() : value->as_object());
    }

    // A list: a missing key keeps an empty list, null gives none, and a null element an element that is none.
    template <class T, class Compare>
    void ExpectList(const SharedList<T>& actual, const json::object& object, const char* key,
                    Compare compare) const {
        const json::value* value = object.if_contains(key);
        // As with nested records, a null list must come back as none rather than as an empty list.
        if (value != nullptr && value->is_null()) {
            EXPECT_EQ(actual, nullptr) << where_ << "." << key;
            return;
        }
        ASSERT_NE(actual, nullptr) << where_ << "." << key;
        const json::array expected = value == nullptr ? json::array() : value->as_array();
        // Sizes are asserted before the loop so that at(i) never runs past the end of either side.
        ASSERT_EQ(actual->size(), expected.size()) << where_ << "." << key;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Element paths look like "name.catalog[0]", so a failure names the exact entry.
            const std::string at = where_ + "." + key + "[" + std::to_string(i) + "]";
            // A null element must be a none element; the comparer is called only for objects.
            if (expected[i].is_null()) {
                EXPECT_EQ(actual->at(i), nullptr) << at;
            } else {
                ASSERT_NE(actual->at(i), nullptr) << at;
                compare(RecordComparer(at), *actual->at(i), expected[i].as_object());
            }
        }
    }

private:
    std::string where_;
};

// Both fields use Missing::None: an entry lacking fileName must read as none, not as an empty
// string.
void CompareFileEntry(const RecordComparer& c, const TesselManifest::FileEntry& e, const json::object& o) {
    c.ExpectText(e.FileName(), o, "fileName", Missing::None);
    c.ExpectText(e.FileHash(), o, "fileHash", Missing::None);
}

void ComparePackage(const RecordComparer& c, const Package& p, const json::object& o) {
    c.ExpectText(p.PackageId(), o, "packageId", Missing::None);
    c.ExpectText(p.PackageLocation(), o, "packageLocation", Missing::None);
    // An absent packageVersion expects 0.
    c.ExpectInteger(p.PackageVersion(), o, "packageVersion");
}

void CompareBootConfig(const RecordComparer& c, const TesselManifest::BootConfig& b, const json::object& o) {
    c.ExpectText(b.ExeLocation(), o, "exeLocation", Missing::Default);
    c.ExpectFlag(b.UseBaseFolderForSaves(), o, "useBaseFolderForSaves");
    c.ExpectText(b.ExtraArgs(), o, "extraArgs", Missing::Default);
    c.ExpectText(b.GameName(), o, "gameName", Missing::Default);
    c.ExpectText(b.FenwickLocation(), o, "fenwickLocation", Missing::Default);
    c.ExpectText(b.NwjsFolderId(), o, "nwjsFolderId", Missing::Default);
}

void ComparePackageConfig(const RecordComparer& c, const TesselManifest::PackageConfig& p,
                          const json::object& o) {
    c.ExpectText(p.TesselPassword(), o, "tesselPassword", Missing::Default);
    c.ExpectText(p.PackageIv(), o, "packageIv", Missing::Default);
    // The only flag whose absent key expects true rather than false.
    c.ExpectFlag(p.UseTemporaryCache(), o, "useTemporaryCache", true);
    c.ExpectText(p.CacheFolderPath(), o, "cacheFolderPath", Missing::Default);
    c.ExpectFlag(p.StrictCacheIntegrity(), o, "strictCacheIntegrity");
}

void ComparePackageCatalog(const RecordComparer& c, const TesselManifest::PackageCatalog& p,
                           const json::object& o) {
    // ComparePackage is handed in as the per-element callback; ExpectList supplies each element's
    // comparer and object.
    c.ExpectList(p.BaseContent(), o, "baseContent", ComparePackage);
    c.ExpectList(p.ExtraContent(), o, "extraContent", ComparePackage);
    c.ExpectFlag(p.IsDLEEncrypted(), o, "isDLEEncrypted");
}

void ComparePlayerServices(const RecordComparer& c, const TesselManifest::PlayerServicesConfig& p,
                           const json::object& o) {
    c.ExpectFlag(p.AllowQuickLoad(), o, "allowQuickLoad");
    c.ExpectInteger(p.SaveFolderLocationBase(), o, "saveFolderLocationBase");
    c.ExpectText(p.UserFolderRelativeLocation(), o, "userFolderRelativeLocation", Missing::Default);
    c.ExpectText(p.SaveFolderRelativeLocation(), o, "saveFolderRelativeLocation", Missing::Default);
    c.ExpectText(p.SaveStorageFolderLocation(), o, "saveStorageFolderLocation", Missing::Default);
    c.ExpectText(p.SaveFileNameFormat(), o, "saveFileNameFormat", Missing::Default);
    c.ExpectText(p.SaveFileExtension(), o, "saveFileExtension", Missing::Default);
    c.ExpectFlag(p.IsAutoSaveSlotSeparate(), o, "isAutoSaveSlotSeparate");
    c.ExpectText(p.AutoSaveFileName(), o, "autoSaveFileName", Missing::Default);
}

void CompareManifest(const RecordComparer& c, const TesselManifest& m, const json::object& o) {
    // Every member of the configuration is checked, nested records through ExpectNested and the
    // file list through ExpectList, so an unexpected value anywhere fails with its full path.
    c.ExpectInteger(m.ManifestVersion(), o, "manifestVersion");
    c.ExpectText(m.GameVersion(), o, "gameVersion", Missing::Default);
    c.ExpectText(m.FriendlyGameVersion(), o, "friendlyGameVersion", Missing::Default);
    c.ExpectInteger(m.RequiredSpaceMB(), o, "requiredSpaceMB");
    c.ExpectNested(m.BootInfo(), o, "bootInfo", CompareBootConfig);
    c.ExpectNested(m.Config(), o, "config", ComparePackageConfig);
    c.ExpectNested(m.PackageList(), o, "packageList", ComparePackageCatalog);
    c.ExpectList(m.BinFileList(), o, "binFileList", CompareFileEntry);
    c.ExpectNested(m.PlayerServices(), o, "playerServices", ComparePlayerServices);
}

void CompareCatalog(const RecordComparer& c, const FileCatalog& f, const json::object& o) {
    c.ExpectList(f.Catalog(), o, "catalog", CompareFileEntry);
}

// SetUp skips the whole test when the reference folder is absent or this build's passwords differ;
// otherwise fixtures holds the parsed listing for the test body.
class ProtectedFixtures : public testing::Test {
protected:
    void SetUp() override {
        if (FixtureFolder().empty()) {
            GTEST_SKIP() << "shared reference files not found (FENWICK_TESTDATA_DIR)";
        }
        fixtures = LoadFixtures();
        // The files were made with particular passwords; a build configured with others cannot open them.
        if (fixtures.at("manifestPassword").as_string() != BuildPasswords::Manifest() ||
            fixtures.at("catalogPassword").as_string() != BuildPasswords::Catalog()) {
            GTEST_SKIP() << "this build's passwords are not the ones the reference files were made with";
        }
    }

    json::object fixtures;
};

}  // namespace

// Each listed entry names its file, a result of "error", "record" or "none", a reader ("manifest",
// anything else meaning the catalog) and, where needed, the expected message or JSON.
TEST_F(ProtectedFixtures, EveryFileGivesItsListedResult) {
    const json::array& files = fixtures.at("protected").as_array();
    ASSERT_FALSE(files.empty());
    for (const json::value& entry : files) {
        const json::object& fixture = entry.as_object();
        const std::string name(fixture.at("file").as_string());
        const std::string path = (FixtureFolder() / name).string();
        const std::string result(fixture.at("result").as_string());
        const bool manifest = fixture.at("reader").as_string() == "manifest";
        // Every failure below carries the file name, since one test covers all entries.
        SCOPED_TRACE(name);

        // An error entry passes on any exception other than FileNotFoundError; the text is
        // compared only when a message is listed.
        if (result == "error") {
            try {
                if (manifest) {
                    LarkspurUtilities::ReadEncryptedManifest(path);
                } else {
                    LarkspurUtilities::ReadEncryptedFileCatalog(path);
                }
                ADD_FAILURE() << "opened";
            } catch (const FileNotFoundError&) {
                ADD_FAILURE() << "reference file missing";
            } catch (const std::exception& e) {
                if (const json::value* message = fixture.if_contains("message")) {
                    EXPECT_EQ(e.what(), std::string(message->as_string()));
                }
            }
            continue;
        }

        // ASSERT ends the whole test body, so an unknown result string also stops the entries
        // after it from being checked.
        ASSERT_TRUE(result == "record" || result == "none") << result;
        if (manifest) {
            const auto record = LarkspurUtilities::ReadEncryptedManifest(path);
            if (result == "none") {
                EXPECT_EQ(record, nullptr);
            } else {
                ASSERT_NE(record, nullptr);
                // The root comparer is named after the file, giving failure paths such as
                // "name.bootInfo.gameName".
                CompareManifest(RecordComparer(name), *record, fixture.at("json").as_object());
            }
        } else {
            const auto record = LarkspurUtilities::ReadEncryptedFileCatalog(path);
            if (result == "none") {
                EXPECT_EQ(record, nullptr);
            } else {
                ASSERT_NE(record, nullptr);
                CompareCatalog(RecordComparer(name), *record, fixture.at("json").as_object());
            }
        }
    }
}

// The failing reference files fail in the layer that their notes name.
TEST_F(ProtectedFixtures, FailuresComeFromTheNamedLayer) {
    // Both files are read only with the configuration reader.
    const auto open = [](const char* name) {
        LarkspurUtilities::ReadEncryptedManifest((FixtureFolder() / name).string());
    };
    // These files must get through the cipher and decompressor and be refused by the JSON layer;
    // EXPECT_THROW fails on any other exception type.
    EXPECT_THROW(open("GameConfig-8.0.lkcf"), JsonException);
    EXPECT_THROW(open("GameConfig-comment.lkcf"), JsonException);
}

// The file made with a wrong password is wrong for whatever passwords this build was given, so this holds
// without the reference passwords too: it fails in the cipher or the decompressor, never further up.
TEST(ProtectedFixtureFiles, TheWrongPasswordFileFailsInTheCipherOrTheDecompressor) {
    // A plain test, not the fixture: it needs the reference folder but skips the password check.
    if (FixtureFolder().empty()) {
        GTEST_SKIP() << "shared reference files not found (FENWICK_TESTDATA_DIR)";
    }
    const std::string path = (FixtureFolder() / "GameConfig-wrong-password.lkcf").string();
    // The same file goes through both readers, each with its own password, and neither may open
    // it.
    for (const bool manifest : {true, false}) {
        try {
            if (manifest) {
                LarkspurUtilities::ReadEncryptedManifest(path);
            } else {
                LarkspurUtilities::ReadEncryptedFileCatalog(path);
            }
            // Any exception other than the two caught below escapes and fails the test.
            ADD_FAILURE() << "opened with the wrong password";
        } catch (const AccessDeniedError& error) {
            // A wrong key usually fails the padding check; decrypted garbage that happens to end
            // in valid-looking padding reaches the decompressor instead, hence the silent catch
            // below.
            EXPECT_STREQ(error.what(), "Invalid password or corrupted file.");
        } catch (const Platform::BrotliDecodeError&) {
        }
    }
}
