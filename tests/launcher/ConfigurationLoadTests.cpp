/*
 * Exercises MetadataHandler::LoadManifest and the Utilities async loaders on protected files
 * written into fake known folders. Each test writes JSON encrypted with the manifest or catalog
 * build password, then loads it and checks the result code, the values the path rules derive from
 * it, and what happens to the handler's current configuration. A failing load throws the reader's
 * own error and leaves the previously loaded configuration in place.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "FakeKnownFolders.h"
#include "common/BuildPasswords.h"
#include "common/ProtectedFileErrors.h"
#include "platform/BrotliDecodeStream.h"
#include "services/MetadataHandler.h"
#include "services/Utilities.h"
#include "support/ProtectedFile.h"
#include "support/Scratch.h"

namespace fs = std::filesystem;

using Corvane::Fenwick::MetadataHandler;
using Corvane::Fenwick::Utilities;
namespace BuildPasswords = Corvane::LarkspurCommon::BuildPasswords;
namespace Common = Corvane::LarkspurCommon;

namespace {

class ConfigurationLoadTest : public ::testing::Test {
protected:
    // Encrypts the JSON with the manifest build password into the fake program folder and returns
    // the full path for LoadManifest.
    std::string WriteConfiguration(const std::string& json, const char* name = "GameConfig.lkcf") {
        auto path = folders_->program_ + name;
        Support::WriteProtectedFile(path, json, BuildPasswords::Manifest());
        return path;
    }

    // Declaration order matters: members initialize in this order, and folders_ needs scratch_'s
    // path while handler_ needs folders_.
    Support::ScratchFolder scratch_;
    std::shared_ptr<FakeKnownFolders> folders_ = FakeKnownFolders::In(scratch_.Path());
    MetadataHandler handler_{folders_, Platform::OperatingSystemFamily::Linux};
};

// Version 8 returns 0. The exe location is joined straight onto the program folder, the cache
// folder onto the common folder with a "/" between, and a null packageIv becomes nullopt next to
// the password.
TEST_F(ConfigurationLoadTest, VersionEightIsAcceptedAndItsValuesServeThePathRules) {
    const auto path = WriteConfiguration(R"({"manifestVersion":8,"bootInfo":{"exeLocation":"nw/nw"},
        "config":{"useTemporaryCache":false,"cacheFolderPath":"Studio/Game","tesselPassword":"pw","packageIv":null}})");
    EXPECT_EQ(handler_.LoadManifest(path), 0);
    EXPECT_EQ(handler_.Manifest()->ManifestVersion(), 8);
    EXPECT_EQ(handler_.GetGameExecutablePath(), folders_->program_ + "nw/nw");
    EXPECT_EQ(handler_.GetCacheFolder(), folders_->common_ + "/Studio/Game");
    EXPECT_TRUE(handler_.ShouldVerifyCache());
    EXPECT_EQ(handler_.GetPackageCredentials(), (std::array<Common::Text, 2>{"pw", std::nullopt}));
}

// A version other than 8 is not rejected: the result is 1, yet its values are loaded and kept.
TEST_F(ConfigurationLoadTest, AnotherVersionIsKeptAndReportedAsOne) {
    const auto path = WriteConfiguration(R"({"manifestVersion":7,"bootInfo":{"gameName":"Old"}})");
    EXPECT_EQ(handler_.LoadManifest(path), 1);
    EXPECT_EQ(handler_.Manifest()->ManifestVersion(), 7);
    EXPECT_EQ(handler_.Manifest()->BootInfo()->GameName(), "Old");
}

// A JSON null yields a new default TesselManifest, reported as 1 like version 7, whose default
// uses the temporary cache.
TEST_F(ConfigurationLoadTest, ANullDocumentLoadsAsTheEmptyConfiguration) {
    const auto path = WriteConfiguration("null");
    const auto before = handler_.Manifest();
    EXPECT_EQ(handler_.LoadManifest(path), 1);
    EXPECT_NE(handler_.Manifest(), before) << "a new empty configuration, not the old object";
    // Lists compare by identity, so compare the text forms, which show every value.
    EXPECT_EQ(handler_.Manifest()->ToString(), Common::TesselManifest().ToString());
    EXPECT_TRUE(handler_.Manifest()->Config()->UseTemporaryCache());
}

// Each failure below must throw and leave the manifest pointer loaded here untouched.
TEST_F(ConfigurationLoadTest, ReaderErrorsPassThroughAndKeepTheConfiguration) {
    const auto good = WriteConfiguration(R"({"manifestVersion":8})");
    ASSERT_EQ(handler_.LoadManifest(good), 0);
    const auto loaded = handler_.Manifest();

    Support::WriteFile(folders_->program_ + "short.lkcf", "too short");
    EXPECT_THROW(handler_.LoadManifest(folders_->program_ + "short.lkcf"), Common::InvalidDataError);
    Support::WriteProtectedFile(folders_->program_ + "other.lkcf", "{}", "another password");
    // A wrong key turns the file into noise. The padding check mostly refuses it; about once in 256 salts the
    // noise ends in valid padding and the decompressor refuses it instead. Both are the reader's errors.
    try {
        handler_.LoadManifest(folders_->program_ + "other.lkcf");
        ADD_FAILURE() << "a configuration with another password was read";
    } catch (const Common::AccessDeniedError&) {
    } catch (const Platform::BrotliDecodeError&) {
    }
    // The version given as a string instead of a number is refused by the parser.
    const auto broken = WriteConfiguration(R"({"manifestVersion":"8"})", "broken.lkcf");
    EXPECT_THROW(handler_.LoadManifest(broken), std::exception);
    EXPECT_EQ(handler_.Manifest(), loaded);
}

// Loaders return an object even for a "null" document; a null catalog becomes an empty list, not a
// null one.
TEST_F(ConfigurationLoadTest, LoadersNeverAnswerWithNothing) {
    const auto manifest = WriteConfiguration("null");
    ASSERT_NE(Utilities::LoadManifestAsync(manifest).get(), nullptr);

    const auto catalogPath = (scratch_ / "FileCatalog.lkfc").string();
    Support::WriteProtectedFile(catalogPath, "null", BuildPasswords::Catalog());
    const auto empty = Utilities::LoadCatalogAsync(catalogPath).get();
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(empty->Catalog(), nullptr);
    EXPECT_TRUE(empty->Catalog()->empty());

    Support::WriteProtectedFile(catalogPath, R"({"catalog":[{"fileName":"www/a.js","fileHash":"00"}]})",
                                BuildPasswords::Catalog());
    const auto catalog = Utilities::LoadCatalogAsync(catalogPath).get();
    ASSERT_EQ(catalog->Catalog()->size(), 1u);
    EXPECT_EQ((*catalog->Catalog())[0]->FileName(), "www/a.js");

    try {
        // A missing catalog throws FileNotFoundError, and its message names the manifest even
        // though a catalog was asked for.
        Utilities::LoadCatalogAsync((scratch_ / "missing.lkfc").string()).get();
        FAIL();
    } catch (const Common::FileNotFoundError& error) {
        EXPECT_STREQ(error.what(), "Manifest file not found");
    }
}

}  // namespace
