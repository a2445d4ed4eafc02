// Runs the real launcher program (on Qt's offscreen platform) against a whole game folder: its configuration,
// a package, its catalog, and a stand-in game runtime that records what it was given.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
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
        environment.Set("FENWICK_STANDIN_SUBSTITUTE", std::nullopt);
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

TEST_F(EndToEndTest, TheWatcherEndsAGameThatPutsALinkInACacheFilesOrFoldersPlace) {
    // A read through a link is reported in the link target's folder, outside the watched cache: the game must
    // end as the link appears, whichever cache the game plays on.
    struct Case {
        const char* substituted;
        bool temporary;
    };
    for (const auto& c :
         {Case{"index.html", true}, Case{"data", true}, Case{"index.html", false}, Case{"data", false}}) {
        const std::string what = std::string(c.substituted) + (c.temporary ? ", temporary" : ", persistent");
        fs::remove_all(scratch / "substitute");
        fs::remove(record);
        options.useTemporaryCache = c.temporary;
        options.cacheFolderPath = c.temporary ? "" : "Studio/Game";
        options.strictCacheIntegrity = c.temporary;  // a persistent cache is always watched
        Support::WriteDemoGame(options);
        environment.Set("FENWICK_STANDIN_SUBSTITUTE", c.substituted);
        // Only the watcher's ending of the game lets the launcher exit.
        environment.Set("FENWICK_STANDIN_HOLD", (scratch / "never").string());
        ASSERT_EQ(RunLauncher("", std::chrono::minutes(2)), 0) << what;
        ASSERT_TRUE(fs::exists(scratch / "substitute")) << what << ": the game did not substitute anything";
        fs::remove_all(scratch / "home" / ".cache");
    }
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

TEST_F(EndToEndTest, TheGameStartsAgainWhileTheLastRunStillDeletesItsTemporaryCache) {
    // Enough files that the deletion is caught under way: the first launcher is stopped there, as a slow disk
    // would hold it, and the game is started again meanwhile.
    options.layoutFolders = 3000;
    Support::WriteDemoGame(options);
    environment.Set("FENWICK_STANDIN_HOLD", (scratch / "release").string());
    Platform::Process first(options.folder / "fenwick", "");
    first.Start();
    ASSERT_TRUE(Support::WaitUntil([&] { return fs::exists(record); }, std::chrono::minutes(2)));
    const fs::path cache = fs::path(Lines(record).at(1).substr(8)).parent_path();
    fs::remove(record);
    // The list of installed packages is the first thing a deletion takes.
    Support::WriteFile(scratch / "release", "");
    ASSERT_TRUE(Support::WaitUntil([&] { return !fs::exists(cache / "InstalledPackagesList.json"); }));
    first.Signal(SIGSTOP);
    const bool stillDeleting = fs::exists(cache);
    fs::remove(scratch / "release");

    Platform::Process second(options.folder / "fenwick", "");
    second.Start();
    const bool started = Support::WaitUntil([&] { return fs::exists(record); }, std::chrono::minutes(1));
    first.Signal(SIGCONT);
    Support::WriteFile(scratch / "release", "");
    EXPECT_TRUE(started) << "the second launcher's game did not start (\"The game is already running.\")";
    if (!started) {
        second.KillTree();
    }
    EXPECT_TRUE(first.WaitForExit(std::chrono::minutes(2)));
    EXPECT_TRUE(second.WaitForExit(std::chrono::minutes(2)));
    EXPECT_TRUE(stillDeleting) << "the deletion ended before it could be caught; the case proved nothing";
    // Both temporary caches went all the same.
    EXPECT_EQ(FoldersIn(scratch / "tmp"), std::vector<fs::path>{});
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

// Text quoted for sh, whatever it holds.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Runs a command line through sh; its exit code, or -1 when it did not exit normally.
int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool IsRoot() {
    return ::geteuid() == 0;
}

// Runs what as the unprivileged user 65534 in a child process: its exit code.
int AsAnotherUser(const std::function<int()>& what) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(100);
        }
        ::_exit(what());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The order in which a recursive deletion that lists each folder and takes its names from the back, going
// depth first, meets the entries below folder (relative to it).
void DeletionOrder(const fs::path& folder, const fs::path& relative, std::vector<fs::path>& order) {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder / relative)) {
        names.push_back(relative / entry.path().filename());
    }
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        if (fs::is_directory(folder / *name) && !fs::is_symlink(folder / *name)) {
            DeletionOrder(folder, *name, order);
        }
        order.push_back(*name);
    }
}

// A --rebuild whose deletion fails part way (an entry that cannot be deleted: a mount on it, in a namespace
// of its own), then two starts: by the second, the game runs. The entry chosen is the first one a deletion
// in listing order meets after the catalog, where a list deleted late outlives a deleted catalog.
TEST_F(EndToEndTest, ADeletionThatFailsPartWayEndsInARunningGame) {
    if (!IsRoot()) {
        GTEST_SKIP() << "making an entry undeletable (a mount in a namespace) needs root";
    }
    options.useTemporaryCache = false;
    options.cacheFolderPath = "Studio/Game";
    Support::WriteDemoGame(options);
    const auto cache = scratch / "home" / ".cache" / "Studio" / "Game";
    ASSERT_EQ(RunLauncher(), 0);
    ASSERT_TRUE(fs::exists(cache / "InstalledPackagesList.json"));
    std::vector<fs::path> order;
    DeletionOrder(cache, "", order);
    const auto catalog = std::find(order.begin(), order.end(), fs::path("GameData/FileCatalog.lkfc"));
    ASSERT_NE(catalog, order.end());
    const auto stuck = std::find_if(catalog + 1, order.end(), [&](const fs::path& entry) {
        return fs::is_regular_file(cache / entry) && entry.filename() != "InstalledPackagesList.json";
    });
    const fs::path target = cache / (stuck == order.end() ? fs::path(".fenwick-cache") : *stuck);
    // The failed rebuild shows its box, which nobody answers here: the launcher is ended from outside.
    Shell("unshare --mount --propagation private sh -c " +
          Quoted("mount --bind /dev/null " + Quoted(target.string()) + " && exec timeout 20 " +
                 Quoted((options.folder / "fenwick").string()) + " --rebuild") +
          " >/dev/null 2>&1");
    ASSERT_TRUE(fs::exists(target)) << "the deletion did not fail part way";

    fs::remove(record);
    RunLauncher("", std::chrono::minutes(1));
    if (!fs::exists(record)) {
        RunLauncher("", std::chrono::minutes(1));
    }
    ASSERT_TRUE(fs::exists(record)) << "the game did not start by the second start";
    for (const auto& name : Support::DemoGameDataFiles()) {
        EXPECT_TRUE(fs::exists(cache / "GameData" / name)) << name;
    }
}

// A vendor update that turns a file into a folder, or a folder into a file: the update fails on it, and the
// launcher rebuilds its cache, so the game starts on the new version at once.
TEST_F(EndToEndTest, AnUpdateThatChangesAFilesShapeEndsInARunningGame) {
    options.useTemporaryCache = false;
    options.cacheFolderPath = "Studio/Game";
    const auto version = [](int number) {
        return "{\"baseContent\":[{\"packageId\":\"base\",\"packageLocation\":\"Packages/base.tpk\","
               "\"packageVersion\":" +
               std::to_string(number) + "}],\"extraContent\":[],\"isDLEEncrypted\":false}";
    };
    const auto cache = scratch / "home" / ".cache" / "Studio" / "Game";
    const std::vector<Support::PackageEntry> asFile = {Support::PackageEntry::File("www/shape", "a file")};
    const std::vector<Support::PackageEntry> asFolder = {
        Support::PackageEntry::File("www/shape/inner.txt", "in a folder")};
    for (const bool toFolder : {true, false}) {
        fs::remove_all(cache);
        options.extraEntries = toFolder ? asFile : asFolder;
        options.manifestOverrides = {{"packageList", version(1)}};
        Support::WriteDemoGame(options);
        ASSERT_EQ(RunLauncher(), 0) << toFolder;
        ASSERT_EQ(fs::is_directory(cache / "GameData/www/shape"), !toFolder);

        options.extraEntries = toFolder ? asFolder : asFile;
        options.manifestOverrides = {{"packageList", version(2)}};
        Support::WriteDemoGame(options);
        fs::remove(record);
        RunLauncher("", std::chrono::minutes(1));
        EXPECT_TRUE(fs::exists(record)) << toFolder << ": the game did not start";
        EXPECT_EQ(fs::is_directory(cache / "GameData/www/shape"), toFolder);
        EXPECT_EQ(fs::is_regular_file(cache / "GameData/www/shape/inner.txt"), toFolder);
        EXPECT_NE(Support::ReadText(cache / "InstalledPackagesList.json").find("\"packageVersion\":2"),
                  std::string::npos);
    }
}

// While the game runs, another account can read nothing of its decrypted data.
TEST_F(EndToEndTest, AnotherAccountCannotReadTheRunningGamesCache) {
    if (!IsRoot()) {
        GTEST_SKIP() << "acting as another account needs root";
    }
    // Every folder above the cache may be entered by anyone, as the system's temporary folder may.
    for (const auto& folder : {scratch.Path(), scratch / "tmp"}) {
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    }
    Support::WriteDemoGame(options);
    ::setenv("FENWICK_STANDIN_HOLD", (scratch / "release").c_str(), 1);
    Platform::Process launcher(options.folder / "fenwick", "");
    launcher.Start();
    ASSERT_TRUE(Support::WaitUntil([&] { return fs::exists(record); }, std::chrono::minutes(2)));
    const auto lines = Lines(record);
    ASSERT_GE(lines.size(), 2u);
    const fs::path gameData = lines[1].substr(8);
    const fs::path file = gameData / Support::DemoGameDataFiles().front();
    ASSERT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(fs::status(gameData.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    const int read = AsAnotherUser([&] {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        return fd >= 0 ? 0 : (errno == EACCES ? 1 : 2);
    });
    EXPECT_EQ(read, 1) << "0: another account read " << file;
    Support::WriteFile(scratch / "release", "");
    EXPECT_TRUE(launcher.WaitForExit(std::chrono::minutes(1)));
}

// An account whose home in the password database does not exist (the unprivileged account's is /nonexistent),
// on a system without its runtime folder: its game starts all the same, its lock kept in the home its
// environment names, a folder of its own.
TEST_F(EndToEndTest, AnAccountWithoutItsDatabaseHomeStartsTheGame) {
    if (!IsRoot()) {
        GTEST_SKIP() << "acting as another account needs root";
    }
    const passwd* account = ::getpwuid(65534);
    if (account == nullptr || fs::exists(account->pw_dir) || fs::exists("/run/user/65534")) {
        GTEST_SKIP() << "the account 65534 has a home or a runtime folder";
    }
    Support::WriteDemoGame(options);
    // Everything of this test is that account's, as a player's game folder and home are.
    ASSERT_EQ(Shell("chown -R 65534:65534 " + Quoted(scratch.Path().string())), 0);
    fs::permissions(scratch.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    Platform::Process launcher("/usr/bin/setpriv", "--reuid=65534 --regid=65534 --clear-groups " +
                                                       (options.folder / "fenwick").string());
    launcher.Start();
    if (!launcher.WaitForExit(std::chrono::minutes(2))) {
        launcher.KillTree();
        FAIL() << "the launcher did not end: a box stands where the game should have started";
    }
    EXPECT_EQ(launcher.ExitCode(), 0);
    const auto lines = Lines(record);
    ASSERT_GE(lines.size(), 2u) << "the game did not start";
    EXPECT_TRUE(fs::is_directory(scratch / "home" / ".local" / "state" / "fenwick-locks"));
}

// Where there is no runtime folder, another account plants a folder, or a link, by the name a lock in the
// shared temporary folder would have: the game starts all the same. (In a namespace of its own, with a
// temporary folder of its own, so that nothing is planted where other programs look.)
TEST_F(EndToEndTest, NothingAnotherAccountPlantsKeepsTheGameFromStarting) {
    if (!IsRoot()) {
        GTEST_SKIP() << "acting as another account needs root";
    }
    if (fs::exists("/run/user/" + std::to_string(::geteuid()))) {
        GTEST_SKIP() << "this system has a runtime folder, which the lock uses";
    }
    if (!fs::is_directory("/mnt")) {
        GTEST_SKIP() << "no /mnt to keep this test's folder in while /tmp is replaced";
    }
    Support::WriteDemoGame(options);
    const std::string lockName = "/tmp/fenwick-" + std::to_string(::geteuid());
    const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    for (const std::string& plant :
         {asNobody + "mkdir -m 755 " + lockName, asNobody + "ln -s /nowhere " + lockName}) {
        fs::remove(record);
        const std::string here = Quoted(scratch.Path().string());
        const std::string script = "set -e\nmount --bind " + here +
                                   " /mnt\nmount -t tmpfs -o mode=1777 none /tmp\n" + "mkdir -p " + here +
                                   "\nmount --bind /mnt " + here + "\n" + plant + "\nexec timeout 60 " +
                                   Quoted((options.folder / "fenwick").string());
        EXPECT_EQ(Shell("unshare --mount --propagation private sh -c " + Quoted(script)), 0) << plant;
        EXPECT_TRUE(fs::exists(record)) << plant << ": the game did not start";
    }
}

// Standard output and error are a pipe whose reader has gone, and the launcher has something to say (here:
// the watch has no room): the game starts all the same, and the temporary cache goes when it ends.
TEST_F(EndToEndTest, AClosedOutputEndsNothing) {
    if (Shell("unshare --user --map-root-user --mount true") != 0) {
        GTEST_SKIP() << "no user namespaces here, so no room to limit the watch in";
    }
    Support::WriteDemoGame(options);
    const std::string script =
        "echo 1 > /proc/sys/user/max_inotify_watches\nexec " + Quoted((options.folder / "fenwick").string());
    const int code =
        Shell("bash -c " + Quoted("set -o pipefail; unshare --user --map-root-user --mount sh -c " +
                                  Quoted(script) + " 2>&1 | true"));
    EXPECT_EQ(code, 0) << "141: ended by SIGPIPE";
    ASSERT_TRUE(fs::exists(record)) << "the game did not start";
    EXPECT_EQ(FoldersIn(scratch / "tmp"), std::vector<fs::path>{});
}

}  // namespace
