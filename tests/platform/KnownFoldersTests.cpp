/*
 * Tests the Linux known-folder lookups by setting variables through ScopedEnvironment and
 * comparing each returned path with the one expected. The temporary folder comes from TMPDIR or
 * TMP only when the value names an existing absolute folder, else /tmp/, and ends in a separator.
 * The user profile comes from an absolute HOME with a trailing separator dropped, else from the
 * password database. The data and cache folders come from absolute XDG values, else from fixed
 * places below HOME.
 */
#include "platform/KnownFolders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/OperatingSystem.h"
#include "support/ScopedEnvironment.h"
#include "support/Scratch.h"

using Platform::KnownFolders;
using Platform::SystemKnownFolders;

namespace {

// Home the password database gives for the effective user, or empty when there is no entry or no
// home field.
std::string PasswordDatabaseHome() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// The test binary is named platform_tests, so the returned folder must hold it as a regular file.
TEST(KnownFoldersTest, ProgramFolderHoldsThisTestProgramAndEndsInASeparator) {
    const auto folder = KnownFolders::System()->ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "platform_tests")) << folder;
}

TEST(KnownFoldersTest, TemporaryFolderFollowsTmpdirAndEndsInASeparator) {
    Support::ScratchFolder scratch;
    ScopedEnvironment environment;
    environment.Set("TMPDIR", scratch.Path().string());
    EXPECT_EQ(SystemKnownFolders().TemporaryFolder(), scratch.Path().string() + "/");
}

TEST(KnownFoldersTest, ATemporaryFolderVariableThatNamesNoFolderIsPassedOver) {
    Support::ScratchFolder scratch;
    Support::WriteFile(scratch / "a file", "x");
    const std::string good = scratch.Path().string();
    struct Case {
        std::optional<std::string> tmpdir, tmp;
        std::string expected;
    };
    // A missing path, a plain file, a relative name, an empty value and an unset one all fall back
    // to /tmp/. A usable TMP is taken when TMPDIR is not, and a trailing separator on TMPDIR is
    // not doubled.
    const std::vector<Case> cases = {
        {(scratch / "missing").string(), std::nullopt, "/tmp/"},
        {(scratch / "a file").string(), std::nullopt, "/tmp/"},
        {std::string("relative"), std::nullopt, "/tmp/"},
        {std::string(), std::nullopt, "/tmp/"},
        {std::nullopt, std::nullopt, "/tmp/"},
        {(scratch / "missing").string(), good, good + "/"},
        {good + "/", (scratch / "missing").string(), good + "/"},
    };
    ScopedEnvironment environment;
    // TEMP and TEMPDIR are cleared so only TMPDIR and TMP can decide each case.
    environment.Set("TEMP", std::nullopt);
    environment.Set("TEMPDIR", std::nullopt);
    for (const auto& c : cases) {
        environment.Set("TMPDIR", c.tmpdir);
        environment.Set("TMP", c.tmp);
        EXPECT_EQ(SystemKnownFolders().TemporaryFolder(), c.expected) << c.tmpdir.value_or("(unset)");
    }
}

TEST(KnownFoldersTest, UserProfileIsHomeElseThePasswordDatabase) {
    ScopedEnvironment environment;
    // Made once before HOME changes, so each call must read the environment afresh.
    const SystemKnownFolders folders;

    environment.Set("HOME", "/srv/someone");
    EXPECT_EQ(folders.UserProfileFolder(), "/srv/someone");
    environment.Set("HOME", "/srv/someone/");
    EXPECT_EQ(folders.UserProfileFolder(), "/srv/someone");

    // An unset, empty or relative HOME falls back to the database entry, so without one the rest
    // cannot be checked.
    const auto expected = PasswordDatabaseHome();
    if (expected.empty()) {
        GTEST_SKIP() << "the current user has no password-database entry";
    }
    environment.Set("HOME", std::nullopt);
    EXPECT_EQ(folders.UserProfileFolder(), expected);
    environment.Set("HOME", "");
    EXPECT_EQ(folders.UserProfileFolder(), expected);
    environment.Set("HOME", "relative/home");
    EXPECT_EQ(folders.UserProfileFolder(), expected);
}

// One table row; its value goes into both XDG_DATA_HOME and XDG_CACHE_HOME.
struct XdgCase {
    const char* name;
    std::optional<std::string> value;  // none: unset
    std::string expectedUnderHome;     // the fallback below HOME, or empty when the value itself is expected
    std::string expected;
};

void PrintTo(const XdgCase& c, std::ostream* out) {
    *out << c.name;
}

class XdgFolderTest : public ::testing::TestWithParam<XdgCase> {};

TEST_P(XdgFolderTest, LocalDataAndCommonCacheFolders) {
    const auto& c = GetParam();
    ScopedEnvironment environment;
    environment.Set("HOME", "/home/player");
    environment.Set("XDG_DATA_HOME", c.value);
    environment.Set("XDG_CACHE_HOME", c.value);
    const SystemKnownFolders folders;
    // Only the emptiness of expectedUnderHome is used: non-empty selects the fixed .local/share
    // and .cache paths below HOME.
    if (c.expectedUnderHome.empty()) {
        EXPECT_EQ(folders.LocalApplicationDataFolder(), c.expected);
        EXPECT_EQ(folders.CommonApplicationDataFolder(), c.expected);
    } else {
        EXPECT_EQ(folders.LocalApplicationDataFolder(), "/home/player/.local/share");
        EXPECT_EQ(folders.CommonApplicationDataFolder(), "/home/player/.cache");
    }
}

// Unset, empty and relative values fall back below HOME; an absolute value is taken, with
// /var/xdg/ giving /var/xdg.
INSTANTIATE_TEST_SUITE_P(
    Table, XdgFolderTest,
    ::testing::Values(XdgCase{"Unset", std::nullopt, "fallback", ""}, XdgCase{"Empty", "", "fallback", ""},
                      XdgCase{"Relative", "data/here", "fallback", ""},
                      XdgCase{"Absolute", "/var/xdg", "", "/var/xdg"},
                      XdgCase{"AbsoluteWithTrailingSeparator", "/var/xdg/", "", "/var/xdg"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KnownFoldersTest, AnAccountWithoutAHomeFolderStillFindsTheFoldersItNames) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can become a user that the password database does not know";
    }
    // The threadsafe style starts the child by re-running the test binary rather than forking the
    // current process.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // In a child that runs as a user id with no password-database entry and no HOME.
    EXPECT_EXIT(
        {
            ::unsetenv("HOME");
            ::setenv("XDG_DATA_HOME", "/srv/data", 1);
            ::setenv("XDG_CACHE_HOME", "/srv/cache", 1);
            if (::getpwuid(1999999999) != nullptr || ::setuid(1999999999) != 0) {
                // Exit code 2 marks a failed setup: the id has a database entry, or setuid refused
                // it.
                std::_Exit(2);
            }
            const SystemKnownFolders folders;
            const bool found = folders.LocalApplicationDataFolder() == "/srv/data" &&
                               folders.CommonApplicationDataFolder() == "/srv/cache";
            bool homeIsAnError = false;
            try {
                (void)folders.UserProfileFolder();
            } catch (const std::system_error& error) {
                // Without HOME or a database entry, the profile lookup must throw with this
                // message, while the XDG folders still resolve.
                homeIsAnError = std::string(error.what()).starts_with("Cannot find your home folder");
            }
            std::_Exit(found && homeIsAnError ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(KnownFoldersTest, NothingIsCreated) {
    Support::ScratchFolder scratch;
    ScopedEnvironment environment;
    environment.Set("HOME", (scratch / "home").string());
    environment.Set("XDG_DATA_HOME", std::nullopt);
    environment.Set("XDG_CACHE_HOME", std::nullopt);
    const SystemKnownFolders folders;
    EXPECT_EQ(folders.LocalApplicationDataFolder(), (scratch / "home/.local/share").string());
    EXPECT_EQ(folders.CommonApplicationDataFolder(), (scratch / "home/.cache").string());
    // HOME names a folder that does not exist, and computing the paths below it leaves it absent.
    EXPECT_FALSE(std::filesystem::exists(scratch / "home"));
}

TEST(OperatingSystemTest, LinuxHasNoPackageIdentity) {
    EXPECT_TRUE(Platform::IsLinux());
    EXPECT_FALSE(Platform::IsWindows());
    EXPECT_FALSE(Platform::IsPackagedApplication());
}

}  // namespace
