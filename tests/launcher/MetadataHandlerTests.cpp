/*
 * Checks how MetadataHandler turns manifest settings into paths and values, over fake known
 * folders rooted in a scratch folder, and how PathRules converts and joins path text. The fixture
 * builds a handler for a chosen operating-system family. Each test then writes settings through
 * the handler's Manifest() sections and reads back what the handler derives: the cache folder and
 * its root, the game executable, the user folder, the save folder, the package credentials and the
 * save-name parts. Two parameterised tables cover the executable and save-folder rules. Other
 * tests pin down which absent setting throws ArgumentNullError, and when it throws.
 */
#include "services/MetadataHandler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "FakeKnownFolders.h"
#include "services/PathRules.h"
#include "support/Scratch.h"

namespace fs = std::filesystem;

using Corvane::Fenwick::ArgumentNullError;
using Corvane::Fenwick::MetadataHandler;
using Corvane::Fenwick::PathRules;
using Corvane::LarkspurCommon::Text;
using Platform::OperatingSystemFamily;

namespace {

// scratch_ is declared before folders_, and members are initialised in declaration order, so the
// scratch folder exists when folders_ reads its path. Every folder the handler resolves therefore
// lies inside a tree that belongs to this one test.
class MetadataHandlerTest : public ::testing::Test {
protected:
    // Defaults to Linux because most tests need only one family. The executable, user-folder and
    // save tables pass the family they check.
    MetadataHandler Make(OperatingSystemFamily system = OperatingSystemFamily::Linux) {
        return MetadataHandler(folders_, system);
    }

    Support::ScratchFolder scratch_;
    std::shared_ptr<FakeKnownFolders> folders_ = FakeKnownFolders::In(scratch_.Path());
};

// Convert hands the text back byte for byte: '..' is not resolved, backslashes are not turned, and
// surrounding spaces are not trimmed. Only an absent value throws. The second argument becomes
// both ParameterName() and the setting named in the player-facing message.
TEST(PathRulesTest, ConvertKeepsTheTextAndRejectsNone) {
    EXPECT_EQ(PathRules::Convert(Text("a/b/../c"), "X"), "a/b/../c");
    EXPECT_EQ(PathRules::Convert(Text(" a\\b "), "X"), " a\\b ");
    EXPECT_EQ(PathRules::Convert(Text(""), "X"), "");
    try {
        PathRules::Convert(std::nullopt, "ExeLocation");
        // Reached only if Convert returned instead of throwing.
        FAIL();
    } catch (const ArgumentNullError& error) {
        EXPECT_EQ(error.ParameterName(), "ExeLocation");
        EXPECT_STREQ(error.what(),
                     "The game file GameConfig.lkcf has no value for \"ExeLocation\". Please re-install or "
                     "re-download the game.");
    }
}

// Join behaves like joining the first two parts and then joining the result with the third. An
// empty middle part is skipped: "/base", "", "slot" gives "/base/slot". A rooted part replaces
// everything before it: "/abs" in the middle gives "/abs/slot", and "/abs" last gives "/abs". An
// empty base with an empty last part leaves "save" with no added separator.
TEST(PathRulesTest, ThreePartsJoinAsTwoThenTheThird) {
    EXPECT_EQ(PathRules::Join("/base", "save", "slot"), "/base/save/slot");
    EXPECT_EQ(PathRules::Join("/base", "", "slot"), "/base/slot");
    EXPECT_EQ(PathRules::Join("/base", "/abs", "slot"), "/abs/slot");
    EXPECT_EQ(PathRules::Join("/base", "save", "/abs"), "/abs");
    EXPECT_EQ(PathRules::Join("", "save", ""), "save");
}

// A fresh handler starts from version 0 of the configuration, and its cache is temporary and not
// strict, so ShouldVerifyCache is false.
TEST_F(MetadataHandlerTest, StartsFromTheEmptyConfigurationAndAFreshTemporaryCache) {
    const auto handler = Make();
    EXPECT_EQ(handler.Manifest()->ManifestVersion(), 0);
    EXPECT_FALSE(handler.ShouldVerifyCache());

    const auto cache = handler.GetCacheFolder();
    EXPECT_EQ(cache, handler.TemporaryCachePath());
    EXPECT_EQ(handler.GetCacheFolder(), cache);
    EXPECT_EQ(handler.GetCacheRoot(), folders_->temporary_);
    // After the temporary-folder prefix come exactly 12 characters: eight, a '.' at offset 8, then
    // three more, as in "abcdefgh.ijk".
    ASSERT_EQ(cache.size(), folders_->temporary_.size() + 12);
    EXPECT_EQ(cache.substr(0, folders_->temporary_.size()), folders_->temporary_);
    EXPECT_EQ(cache[folders_->temporary_.size() + 8], '.');
    // GetCacheFolder only names the folder; nothing is made on disk until an install asks for it.
    EXPECT_FALSE(fs::exists(cache)) << "the temporary cache is not created up front";

    // Each handler draws its own name, while one handler keeps its name across calls, as the two
    // calls above show.
    EXPECT_NE(Make().GetCacheFolder(), cache);
}

// LoadManifest returns -1 for each input here and leaves Manifest() as the very same pointer,
// still at version 0. So a failed load neither swaps the configuration nor resets it.
TEST_F(MetadataHandlerTest, LoadManifestWithoutAFileGivesMinusOneAndKeepsTheConfiguration) {
    auto handler = Make();
    const auto before = handler.Manifest();
    Support::WriteFile(scratch_ / "file", "x");
    fs::create_directory(scratch_ / "folder");
    for (const std::string& path : {(scratch_ / "missing").string(), std::string(),
                                    (scratch_ / "folder").string(), (scratch_ / "file").string() + "/"}) {
        EXPECT_EQ(handler.LoadManifest(path), -1) << path;
        EXPECT_EQ(handler.Manifest(), before);
        EXPECT_EQ(handler.Manifest()->ManifestVersion(), 0);
    }
}

// Only a temporary cache that is not strict skips verification. A configured (non-temporary) cache
// is verified whatever the strictness flag says.
TEST_F(MetadataHandlerTest, ShouldVerifyCacheFollowsStrictnessOnlyForTheTemporaryCache) {
    const struct {
        bool temporary, strict, expected;
    } cases[] = {{true, false, false}, {true, true, true}, {false, false, true}, {false, true, true}};
    auto handler = Make();
    // One handler serves all four rows. Both flags are set on every row, so no row depends on the
    // one before it.
    for (const auto& c : cases) {
        handler.Manifest()->Config()->SetUseTemporaryCache(c.temporary);
        handler.Manifest()->Config()->SetStrictCacheIntegrity(c.strict);
        // The streamed flags print as two digits, for example "10" for temporary and not strict.
        EXPECT_EQ(handler.ShouldVerifyCache(), c.expected) << c.temporary << c.strict;
    }
}

struct ExecutableCase {
    const char* location;
    OperatingSystemFamily system;
    const char* expectedUnderProgram;  // nullptr: the expected path is `absolute`
    // Read only when expectedUnderProgram is null. It then holds the whole expected path, as for a
    // rooted location.
    const char* absolute;
};

class GameExecutablePathTest : public MetadataHandlerTest,
                               public ::testing::WithParamInterface<ExecutableCase> {};

// A relative location is put under the program folder, '..' included and not resolved. A rooted
// one is used as is. On Windows ".exe" is always appended, even after an existing ".exe" or to an
// empty location; on Linux nothing is appended.
TEST_P(GameExecutablePathTest, AppendsExeOnlyOnWindows) {
    const auto& c = GetParam();
    auto handler = Make(c.system);
    handler.Manifest()->BootInfo()->SetExeLocation(c.location);
    const std::string expected =
        c.expectedUnderProgram ? folders_->program_ + c.expectedUnderProgram : c.absolute;
    EXPECT_EQ(handler.GetGameExecutablePath(), expected);
}

// Googletest finds this overload by argument-dependent lookup and uses it to name a failing row,
// for example "nw" on Windows. Any family other than Windows prints as Linux.
void PrintTo(const ExecutableCase& c, std::ostream* out) {
    *out << '"' << c.location << "\" on "
         << (c.system == OperatingSystemFamily::Windows ? "Windows" : "Linux");
}

constexpr auto Linux = OperatingSystemFamily::Linux;
constexpr auto Windows = OperatingSystemFamily::Windows;

// Worked rows: on Windows, "bin/nw.exe" gives program + "bin/nw.exe.exe" and "" gives program +
// ".exe". On Linux, "" gives the program folder itself.
INSTANTIATE_TEST_SUITE_P(Table, GameExecutablePathTest,
                         ::testing::Values(ExecutableCase{"nw", Linux, "nw", nullptr},
                                           ExecutableCase{"bin/nw", Linux, "bin/nw", nullptr},
                                           ExecutableCase{"bin/nw.exe", Linux, "bin/nw.exe", nullptr},
                                           ExecutableCase{"", Linux, "", nullptr},
                                           ExecutableCase{"/opt/nw/nw", Linux, nullptr, "/opt/nw/nw"},
                                           ExecutableCase{"../runtime/nw", Linux, "../runtime/nw", nullptr},
                                           ExecutableCase{"nw", Windows, "nw.exe", nullptr},
                                           ExecutableCase{"bin/nw.exe", Windows, "bin/nw.exe.exe", nullptr},
                                           ExecutableCase{"", Windows, ".exe", nullptr},
                                           ExecutableCase{"/opt/nw", Windows, nullptr, "/opt/nw.exe"}));

// Only an absent location throws. An empty one is accepted, as the table above shows.
TEST_F(MetadataHandlerTest, AMissingExecutableLocationIsAnArgumentError) {
    auto handler = Make();
    handler.Manifest()->BootInfo()->SetExeLocation(std::nullopt);
    EXPECT_THROW(handler.GetGameExecutablePath(), ArgumentNullError);
}

// With the temporary cache off, the root moves to the common application-data folder. A relative
// configured path is appended after a '/', an empty one gives the root itself, a rooted one
// replaces the root, and "../escape" is kept as written rather than resolved.
TEST_F(MetadataHandlerTest, ConfiguredCacheFolderLiesUnderTheCommonApplicationDataFolder) {
    auto handler = Make();
    auto& config = *handler.Manifest()->Config();
    config.SetUseTemporaryCache(false);
    EXPECT_EQ(handler.GetCacheRoot(), folders_->common_);

    const std::pair<Text, std::string> cases[] = {{"Studio/MyGame", folders_->common_ + "/Studio/MyGame"},
                                                  {"", folders_->common_},
                                                  {"/srv/cache/game", "/srv/cache/game"},
                                                  {"../escape", folders_->common_ + "/../escape"}};
    for (const auto& [configured, expected] : cases) {
        config.SetCacheFolderPath(configured);
        EXPECT_EQ(handler.GetCacheFolder(), expected) << *configured;
    }
    // An absent configured path throws once the handler has to read it.
    config.SetCacheFolderPath(std::nullopt);
    EXPECT_THROW(handler.GetCacheFolder(), ArgumentNullError);
    // With the temporary cache on, the configured path is never read, so the absent value from
    // above causes no error.
    config.SetUseTemporaryCache(true);
    EXPECT_EQ(handler.GetCacheFolder(), handler.TemporaryCachePath())
        << "the path is not read for a temporary cache";
}

// Each family has its own root for the user folder: profile/.config on Linux, the local
// application-data folder on Windows, and profile/Library/Application Support on macOS. The folder
// id is appended to that root. The first call creates the folder, and a second call on the
// existing folder returns the same path without error.
TEST_F(MetadataHandlerTest, UserFolderIsCreatedUnderTheSystemsRoot) {
    const std::pair<OperatingSystemFamily, std::string> cases[] = {
        {OperatingSystemFamily::Linux, folders_->profile_ + "/.config/mygame"},
        {OperatingSystemFamily::Windows, folders_->local_ + "/mygame"},
        {OperatingSystemFamily::MacOS, folders_->profile_ + "/Library/Application Support/mygame"}};
    for (const auto& [system, expected] : cases) {
        auto handler = Make(system);
        handler.Manifest()->BootInfo()->SetNwjsFolderId("mygame");
        EXPECT_FALSE(fs::exists(expected));
        EXPECT_EQ(handler.GetUserFolder(), expected);
        EXPECT_TRUE(fs::is_directory(expected));
        EXPECT_EQ(handler.GetUserFolder(), expected) << "an existing folder is fine";
    }
}

// An absent folder id throws ArgumentNullError. A regular file where the folder should be makes
// the creation fail, and the filesystem_error reaches the caller as it is.
TEST_F(MetadataHandlerTest, UserFolderFailures) {
    auto handler = Make();
    handler.Manifest()->BootInfo()->SetNwjsFolderId(std::nullopt);
    EXPECT_THROW(handler.GetUserFolder(), ArgumentNullError);

    // The file is written at the spot where the Linux user folder for the id "taken" resolves, so
    // the folder cannot be created there.
    Support::WriteFile(scratch_ / "home/.config/taken", "a file where the folder should be");
    handler.Manifest()->BootInfo()->SetNwjsFolderId("taken");
    EXPECT_THROW(handler.GetUserFolder(), fs::filesystem_error);
}

struct SaveCase {
    const char* name;
    bool useBaseFolder;
    // Chooses the root. 0 is the program folder. 1 is the user folder followed by "User Data". 2
    // is the profile folder followed by userRelative. Any other value, negative ones included,
    // adds no root and leaves the path relative.
    int base;
    Text userRelative, saveRelative, storage;
    std::string expected;  // "@program/", "@home/" and "@user/" stand for the folders
};

class SaveFolderTest : public MetadataHandlerTest, public ::testing::WithParamInterface<SaveCase> {};

// The save folder is the chosen root, then the save-relative location, then the storage folder,
// joined by the same rules as PathRules::Join. The folder id is set so that base 1 can resolve.
TEST_P(SaveFolderTest, BaseThenRelativeLocationThenStorage) {
    const auto& c = GetParam();
    auto handler = Make();
    handler.Manifest()->BootInfo()->SetUseBaseFolderForSaves(c.useBaseFolder);
    handler.Manifest()->BootInfo()->SetNwjsFolderId("mygame");
    auto& player = *handler.Manifest()->PlayerServices();
    player.SetSaveFolderLocationBase(c.base);
    player.SetUserFolderRelativeLocation(c.userRelative);
    player.SetSaveFolderRelativeLocation(c.saveRelative);
    player.SetSaveStorageFolderLocation(c.storage);

    std::string expected = c.expected;
    // Replaces a leading token with the folder it stands for; rfind(token, 0) == 0 is a
    // starts-with test. For example, "@user/save" becomes profile + "/.config/mygame/User
    // Data/save".
    for (const auto& [token, folder] : {std::pair<std::string, std::string>{"@program/", folders_->program_},
                                        {"@home/", folders_->profile_ + "/"},
                                        {"@user/", folders_->profile_ + "/.config/mygame/User Data/"}}) {
        if (expected.rfind(token, 0) == 0) {
            expected = folder + expected.substr(token.size());
        }
    }
    const auto folder = handler.GetSaveFolder();
    EXPECT_EQ(folder, expected);
    // Resolving a save folder never creates it.
    EXPECT_FALSE(fs::exists(folder)) << "the save folder itself is never created";
    // The user folder exists afterwards exactly when base 1 was followed, because reaching it
    // creates it. When useBaseFolder overrides the base, nothing is created.
    EXPECT_EQ(fs::exists(folders_->profile_ + "/.config/mygame"), !c.useBaseFolder && c.base == 1);
    // Even on base 1, only the user folder is made, never its "User Data" child.
    EXPECT_FALSE(fs::exists(folders_->profile_ + "/.config/mygame/User Data"));
}

void PrintTo(const SaveCase& c, std::ostream* out) {
    *out << c.name;
}

// "BaseFolderWins" sets base 2 with an absent userRelative and still succeeds with program +
// "save", so the base setting and the user-relative location are not read at all. In
// "RootedRelativeLocationDiscardsTheBase", "/var/saves" drops the program folder, and in
// "RootedStorageDiscardsEverything", "/elsewhere" drops everything before it. The name generator
// uses each row's name, which must be a valid test-name identifier.
INSTANTIATE_TEST_SUITE_P(
    Table, SaveFolderTest,
    ::testing::Values(
        SaveCase{"ProgramFolder", false, 0, std::nullopt, "www/save", "slots", "@program/www/save/slots"},
        SaveCase{"UserFolder", false, 1, std::nullopt, "save", "", "@user/save"},
        SaveCase{"UnderTheProfile", false, 2, "Documents/Studio", "Game", "Saves",
                 "@home/Documents/Studio/Game/Saves"},
        SaveCase{"UnknownBaseIsRelative", false, 5, std::nullopt, "save", "", "save"},
        SaveCase{"NegativeBaseIsRelative", false, -1, std::nullopt, "save", "", "save"},
        SaveCase{"BaseFolderWins", true, 2, std::nullopt, "save", "", "@program/save"},
        SaveCase{"RootedRelativeLocationDiscardsTheBase", false, 0, std::nullopt, "/var/saves", "x",
                 "/var/saves/x"},
        SaveCase{"RootedStorageDiscardsEverything", false, 2, "Docs", "save", "/elsewhere", "/elsewhere"},
        SaveCase{"EmptyPartsAreSkipped", false, 0, "", "", "slots", "@program/slots"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each absent setting throws only on the path that reads it. Base 0 never reads the user-relative
// location, while base 2 does. The save-relative and storage locations are read on every path.
// Base 1 reaches the folder id through the user folder.
TEST_F(MetadataHandlerTest, SaveFolderFailsOnlyOnTheSettingsItReads) {
    auto handler = Make();
    auto& player = *handler.Manifest()->PlayerServices();
    player.SetSaveFolderLocationBase(0);
    player.SetUserFolderRelativeLocation(std::nullopt);
    EXPECT_NO_THROW(handler.GetSaveFolder()) << "base 0 never reads the user-folder location";

    player.SetSaveFolderLocationBase(2);
    EXPECT_THROW(handler.GetSaveFolder(), ArgumentNullError);

    player.SetSaveFolderLocationBase(0);
    player.SetSaveFolderRelativeLocation(std::nullopt);
    EXPECT_THROW(handler.GetSaveFolder(), ArgumentNullError);
    player.SetSaveFolderRelativeLocation("save");
    player.SetSaveStorageFolderLocation(std::nullopt);
    EXPECT_THROW(handler.GetSaveFolder(), ArgumentNullError);

    player.SetSaveStorageFolderLocation("");
    player.SetSaveFolderLocationBase(1);
    handler.Manifest()->BootInfo()->SetNwjsFolderId(std::nullopt);
    EXPECT_THROW(handler.GetSaveFolder(), ArgumentNullError);
}

// Both getters hand back the configured texts unconverted, separators and absent values included,
// as pairs: password and iv, then file-name format and extension.
TEST_F(MetadataHandlerTest, CredentialsAndSaveNamePartsAreTheConfiguredValuesUnconverted) {
    auto handler = Make();
    auto& config = *handler.Manifest()->Config();
    config.SetTesselPassword("p/w");
    config.SetPackageIv(std::nullopt);
    auto& player = *handler.Manifest()->PlayerServices();
    player.SetSaveFileNameFormat("file/");
    player.SetSaveFileExtension(std::nullopt);

    EXPECT_EQ(handler.GetPackageCredentials(), (std::array<Text, 2>{"p/w", std::nullopt}));
    EXPECT_EQ(handler.GetSaveFileNameParts(), (std::array<Text, 2>{"file/", std::nullopt}));

    config.SetPackageIv("iv");
    // Changing the iv after a first call shows up at once, so neither getter keeps values from an
    // earlier call.
    EXPECT_EQ(handler.GetPackageCredentials()[1], Text("iv")) << "read anew on every call";
}

// With the Config, BootInfo and PlayerServices sections removed, every getter that needs one of
// them throws ArgumentNullError rather than crashing.
TEST_F(MetadataHandlerTest, AMissingSectionIsAnErrorNotACrash) {
    auto handler = Make();
    handler.Manifest()->SetConfig(nullptr);
    handler.Manifest()->SetBootInfo(nullptr);
    handler.Manifest()->SetPlayerServices(nullptr);
    EXPECT_THROW(handler.ShouldVerifyCache(), ArgumentNullError);
    EXPECT_THROW(handler.GetCacheFolder(), ArgumentNullError);
    EXPECT_THROW(handler.GetPackageCredentials(), ArgumentNullError);
    EXPECT_THROW(handler.GetGameExecutablePath(), ArgumentNullError);
    EXPECT_THROW(handler.GetSaveFolder(), ArgumentNullError);
    EXPECT_THROW(handler.GetSaveFileNameParts(), ArgumentNullError);
}

}  // namespace
