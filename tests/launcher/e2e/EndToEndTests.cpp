// Runs the real launcher program (on Qt's offscreen platform) against a whole game folder: its configuration,
// a package, its catalog, and a stand-in game runtime that records what it was given.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>

#include "common/BuildPasswords.h"
#include "platform/Process.h"
#include "support/Child.h"
#include "support/DemoGame.h"
#include "support/ScopedEnvironment.h"
#include "support/Scratch.h"
#include "support/Wait.h"

namespace {

namespace fs = std::filesystem;
using Corvane::LarkspurCommon::BuildPasswords::Catalog;
using Corvane::LarkspurCommon::BuildPasswords::Manifest;

std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class EndToEndTest : public testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        options.folder = scratch / "game";
        options.launcher = FENWICK_PROGRAM;
        options.gameRuntime = FENWICK_STANDIN_GAME;
        options.gameName = "Fenwick End To End " + std::to_string(random());
        options.manifestPassword = std::string(Manifest());
        options.catalogPassword = std::string(Catalog());
        options.packagePassword = "a package password";
        options.packageIv = "an iv text";
        options.strictCacheIntegrity = true;  // the watcher is armed as well
        fs::create_directories(scratch / "tmp");
        fs::create_directories(scratch / "home");
        // The temporary cache of each run, and a persistent one, land in this test's own folder: a fresh
        // account whose home holds nothing yet.
        environment.Set("TMPDIR", (scratch / "tmp").string());
        environment.Set("HOME", (scratch / "home").string());
        environment.Set("XDG_CACHE_HOME", std::nullopt);
        fs::create_directories(scratch / "runtime");
        fs::permissions(scratch / "runtime", fs::perms::owner_all);
        environment.Set("XDG_RUNTIME_DIR", (scratch / "runtime").string());
        environment.Set("QT_QPA_PLATFORM", "offscreen");
        environment.Set("FENWICK_STANDIN_RECORD", record.string());
        environment.Set("FENWICK_STANDIN_HOLD", std::nullopt);
        environment.Set("FENWICK_STANDIN_TAMPER", std::nullopt);
    }

    // Runs the launcher with the given argument string; returns its exit code.
    int RunLauncher(const std::string& arguments = "", std::chrono::minutes timeout = std::chrono::minutes(5),
                    const std::string& launcherFile = "fenwick") {
        Platform::Process launcher(options.folder / launcherFile, arguments);
        launcher.Start();
        launcherId = launcher.Id();
        if (!launcher.WaitForExit(timeout)) {
            launcher.KillTree();
            ADD_FAILURE() << "the launcher did not exit";
            return -1;
        }
        return launcher.ExitCode().value_or(-1);
    }

    Support::ScratchFolder scratch;
    Support::DemoGameOptions options;
    fs::path record = scratch / "arguments.txt";
    int launcherId = 0;
    ScopedEnvironment environment;  // put back as the test ends
};

TEST_F(EndToEndTest, StartsTheGameOnAFreshCacheAndEndsWithIt) {
    Support::WriteDemoGame(options);
    ASSERT_EQ(RunLauncher(), 0);

    const auto lines = Lines(record);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], (options.folder / "nw").string());
    ASSERT_TRUE(lines[1].starts_with("--nwapp=" + (scratch / "tmp").string() + "/")) << lines[1];
    const fs::path gameData = lines[1].substr(8);
    EXPECT_EQ(gameData.filename(), "GameData");
    EXPECT_EQ(lines[2], "--rqId=" + std::to_string(launcherId));
    EXPECT_EQ(lines[3], "--rqTarget=fenwick");
    EXPECT_EQ(lines[4], "--demo");

    std::set<std::string> files;
    for (const auto& line : lines) {
        if (line.starts_with("file:")) {
            files.insert(line.substr(5));
        }
    }
    for (const auto& name : Support::DemoGameDataFiles()) {
        EXPECT_TRUE(files.contains(name)) << name;
    }
    EXPECT_TRUE(files.contains("FileCatalog.lkfc"));
    // The temporary cache went when the game exited.
    EXPECT_FALSE(fs::exists(gameData.parent_path()));
}

TEST_F(EndToEndTest, ALauncherFileNameWithABlankReachesTheGameAsOneArgument) {
    Support::WriteDemoGame(options);
    fs::rename(options.folder / "fenwick", options.folder / "Fenwick Launcher");
    ASSERT_EQ(RunLauncher("", std::chrono::minutes(5), "Fenwick Launcher"), 0);
    const auto lines = Lines(record);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[3], "--rqTarget=Fenwick Launcher");
    EXPECT_EQ(lines[4], "--demo");
}

TEST_F(EndToEndTest, TheWatcherEndsAGameThatChangesACacheFile) {
    Support::WriteDemoGame(options);
    // The game changes a file and reads it, then would run until released, which never happens: only the
    // watcher's ending of the game lets the launcher exit.
    environment.Set("FENWICK_STANDIN_TAMPER", "index.html");
    environment.Set("FENWICK_STANDIN_HOLD", (scratch / "never").string());
    ASSERT_EQ(RunLauncher("", std::chrono::minutes(2)), 0);
    const auto lines = Lines(record);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_FALSE(fs::exists(fs::path(lines[1].substr(8)).parent_path()));  // the temporary cache is gone
}

// Folders left in the temporary folder: a temporary cache that outlived its run.
std::vector<fs::path> FoldersIn(const fs::path& folder) {
    std::vector<fs::path> folders;
    for (const auto& item : fs::directory_iterator(folder)) {
        if (item.is_directory()) {
            folders.push_back(item.path());
        }
    }
    return folders;
}

TEST_F(EndToEndTest, MaintenanceModesStartNoGameAndLeaveNoTemporaryCache) {
    Support::WriteDemoGame(options);
    for (const auto* mode : {"--rebuild", "--prebuild", "--prebuild --cleanup"}) {
        ASSERT_EQ(RunLauncher(mode), 0) << mode;
        EXPECT_FALSE(fs::exists(record)) << mode;
        EXPECT_EQ(FoldersIn(scratch / "tmp"), std::vector<fs::path>{}) << mode;
    }
}

// Started where no display can be reached (a terminal without a desktop session): one sentence that says so,
// exit code 1, no abort with a core dump, and nothing left behind.
TEST_F(EndToEndTest, WithoutADisplayItSaysSoAndEnds) {
    Support::WriteDemoGame(options);
    const fs::path errors = scratch / "errors.txt";
    const struct {
        const char* display;
        const char* named;
    } cases[] = {{nullptr, "neither DISPLAY nor WAYLAND_DISPLAY is set"}, {":4093", "DISPLAY=:4093"}};
    for (const auto& [display, named] : cases) {
        Support::ChildLaunch launch{{(options.folder / "fenwick").string()}, {}, {}, errors};
        for (char** variable = environ; *variable != nullptr; ++variable) {
            const std::string text = *variable;
            const std::string name = text.substr(0, text.find('='));
            if (name != "QT_QPA_PLATFORM" && name != "WAYLAND_DISPLAY" && name != "DISPLAY") {
                launch.environment.push_back(text);
            }
        }
        if (display) {
            launch.environment.push_back(std::string("DISPLAY=") + display);
        }
        Support::Child launcher(launch);
        EXPECT_EQ(launcher.Wait(Support::EventTimeout), 1) << named;
        std::ifstream in(errors);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("The launcher cannot open its window: no display could be reached (" +
                            std::string(named) + "). Start the game from a desktop session.\n"),
                  std::string::npos)
            << text;
        EXPECT_FALSE(fs::exists(record));
        EXPECT_EQ(FoldersIn(scratch / "tmp"), std::vector<fs::path>{});
    }
}

TEST_F(EndToEndTest, RebuildFillsAPersistentCacheAndCleanupDeletesIt) {
    options.useTemporaryCache = false;
    options.cacheFolderPath = "Studio/Game";
    Support::WriteDemoGame(options);
    const auto cache = scratch / "home" / ".cache" / "Studio" / "Game";
    ASSERT_EQ(RunLauncher("--rebuild"), 0);
    EXPECT_FALSE(fs::exists(record));
    EXPECT_TRUE(fs::exists(cache / "InstalledPackagesList.json"));
    for (const auto& name : Support::DemoGameDataFiles()) {
        EXPECT_TRUE(fs::exists(cache / "GameData" / name)) << name;
    }
    ASSERT_EQ(RunLauncher("--cleanup"), 0);
    EXPECT_FALSE(fs::exists(cache));
    EXPECT_TRUE(fs::is_directory(cache.parent_path()));
}

TEST_F(EndToEndTest, APersistentCacheIsMadeOnAFreshAccountAndKept) {
    options.useTemporaryCache = false;
    options.cacheFolderPath = "Studio/Game";
    Support::WriteDemoGame(options);
    const auto cache = scratch / "home" / ".cache" / "Studio" / "Game";
    for (int run = 0; run < 2; ++run) {  // installs, then finds the cache up to date
        fs::remove(record);
        ASSERT_EQ(RunLauncher(), 0) << "run " << run;
        const auto lines = Lines(record);
        ASSERT_GE(lines.size(), 2u) << "run " << run << ": the game did not start";
        EXPECT_EQ(lines[1], "--nwapp=" + (cache / "GameData").string());
        EXPECT_TRUE(fs::is_regular_file(cache / "InstalledPackagesList.json"));
        for (const auto& name : Support::DemoGameDataFiles()) {
            EXPECT_TRUE(fs::exists(cache / "GameData" / name)) << name;
        }
    }
}

}  // namespace
