#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <system_error>

#include "ChildSupport.h"
#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "support/ScopedEnvironment.h"
#include "support/Scratch.h"

using Platform::NamedMutex;
using Platform::Process;

namespace {

std::string Hex(std::string_view text) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : text) {
        hex += Digits[c >> 4];
        hex += Digits[c & 0xF];
    }
    return hex;
}

// Every path under folder, relative to it.
std::vector<std::string> Listing(const std::filesystem::path& folder) {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        entries.push_back(std::filesystem::relative(entry.path(), folder).string());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

class NamedMutexTest : public testing::Test {
protected:
    NamedMutexTest() { std::filesystem::create_directory(locks_); }

    Support::ScratchFolder scratch_;
    std::filesystem::path locks_ = scratch_ / "locks";
};

TEST_F(NamedMutexTest, AnyNameWorksAndNeverNamesAPath) {
    const std::vector<std::string> names = {
        "Game",
        "a/b",
        "../../escape",
        "..",
        ".",
        "/",
        "/etc/passwd",
        "ctl\n\r\t\x01\x7f",
        std::string("nul\0inside", 10),
        std::string(300, 'x'),
        " ",
        "\u03a0\u03b1\u03b9\u03c7\u03bd\u03af\u03b4\u03b9",
    };
    const std::regex safeFileName("[0-9a-z.-]{1,200}");
    for (const auto& name : names) {
        SCOPED_TRACE(Hex(name));
        NamedMutex first(name, locks_);
        EXPECT_FALSE(first.AlreadyExisted());
        EXPECT_TRUE(first.IsOwned());
        EXPECT_EQ(first.Name(), name);

        NamedMutex second(name, locks_);
        EXPECT_TRUE(second.AlreadyExisted());
        EXPECT_FALSE(second.IsOwned());

        // One plain file with a tame name, inside the lock folder, and nothing anywhere else.
        const std::string fileName = NamedMutex::LockFileName(name);
        EXPECT_TRUE(std::regex_match(fileName, safeFileName)) << fileName;
        EXPECT_EQ(Listing(scratch_.Path()), (std::vector<std::string>{"locks", "locks/" + fileName}));
        EXPECT_TRUE(std::filesystem::is_regular_file(locks_ / fileName));

        first.Close();
        EXPECT_FALSE(first.IsOwned());
        first.Close();  // a second close does nothing
        NamedMutex third(name, locks_);
        EXPECT_FALSE(third.AlreadyExisted());
        third.Close();
        std::filesystem::remove_all(locks_);
        std::filesystem::create_directory(locks_);
    }
}

// Launchers of different builds must meet at the same lock file, so its name is fixed: the user, then the
// SHA-256 of the name in lowercase hexadecimal.
TEST(NamedMutexLockFile, NameIsTheUserAndTheDigestOfTheName) {
    const std::string prefix = "fenwick-mutex-" + std::to_string(::geteuid()) + "-";
    EXPECT_EQ(NamedMutex::LockFileName("abc"),
              prefix + "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.lock");
    EXPECT_EQ(NamedMutex::LockFileName(""),
              prefix + "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855.lock");
}

TEST_F(NamedMutexTest, NamesThatLookAlikeStayApart) {
    // Escapes and case folding are where two names would meet; none of these may share a lock.
    const std::vector<std::string> names = {"a/b",  "a_b",  "a%2Fb", "a%2fb", "A/B",
                                            "a/b ", "a\\b", "ab",    "a/b\n"};
    std::vector<std::unique_ptr<NamedMutex>> held;
    for (const auto& name : names) {
        held.push_back(std::make_unique<NamedMutex>(name, locks_));
        EXPECT_FALSE(held.back()->AlreadyExisted()) << Hex(name);
    }
}

TEST_F(NamedMutexTest, UnnamedNeverExistsAlready) {
    NamedMutex first("", locks_);
    NamedMutex second("", locks_);
    NamedMutex third("");
    EXPECT_FALSE(first.AlreadyExisted());
    EXPECT_FALSE(second.AlreadyExisted());
    EXPECT_FALSE(third.AlreadyExisted());
    EXPECT_TRUE(second.IsOwned());
    EXPECT_TRUE(std::filesystem::is_empty(locks_));
    second.Close();
    EXPECT_FALSE(second.IsOwned());
}

TEST_F(NamedMutexTest, ALinkInTheLockFilesPlaceIsNotFollowed) {
    const auto target = scratch_ / "target";
    std::filesystem::create_symlink(target, locks_ / NamedMutex::LockFileName("Game"));
    EXPECT_THROW(NamedMutex("Game", locks_), std::system_error);
    EXPECT_FALSE(std::filesystem::exists(target));
}

// Runs the helper's mutex mode and returns what it reported: "owned" (it then holds the name until killed) or
// "existed".
struct MutexHolder {
    MutexHolder(const std::filesystem::path& locks, const std::string& name, Support::ReportPipe& pipe)
        : process(Support::HelperPath(),
                  Support::JoinArguments({"mutex", locks.string(), Hex(name), pipe.Path().string()})) {
        process.Start();
        report = pipe.ReadLine().value_or("no report");
    }
    ~MutexHolder() {
        process.KillTree();
        process.WaitForExit(Support::EventTimeout);
    }

    Process process;
    std::string report;
};

TEST_F(NamedMutexTest, AnotherProcessSeesTheHoldAndTheNameIsFreedByClosing) {
    Support::ReportPipe pipe(scratch_ / "reports");
    const std::string name = "My Game/..\n";
    NamedMutex mine(name, locks_);
    ASSERT_FALSE(mine.AlreadyExisted());
    {
        MutexHolder other(locks_, name, pipe);
        EXPECT_EQ(other.report, "existed");
    }
    // Closed without any release step: the next process takes the name.
    mine.Close();
    MutexHolder other(locks_, name, pipe);
    EXPECT_EQ(other.report, "owned");
}

TEST_F(NamedMutexTest, AHolderThatDiesLeavesNothingStale) {
    Support::ReportPipe pipe(scratch_ / "reports");
    MutexHolder holder(locks_, "Game", pipe);
    ASSERT_EQ(holder.report, "owned");
    EXPECT_TRUE(NamedMutex("Game", locks_).AlreadyExisted());

    ::kill(holder.process.Id(), SIGKILL);  // a crash: no close, no clean-up
    ASSERT_TRUE(holder.process.WaitForExit(Support::EventTimeout));
    NamedMutex after("Game", locks_);
    EXPECT_FALSE(after.AlreadyExisted());
}

TEST_F(NamedMutexTest, AStartedGameDoesNotInheritTheHold) {
    Support::ReportPipe pipe(scratch_ / "reports");
    const std::string marker = Support::UniqueMarker();
    Support::MarkedProcessesReaper reaper(marker);
    auto mine = std::make_unique<NamedMutex>("Game", locks_);
    ASSERT_FALSE(mine->AlreadyExisted());

    // The child's open descriptors do not include the lock file.
    const auto probe = scratch_ / "probe.txt";
    Process prober(Support::HelperPath(), Support::JoinArguments({"probe", probe.string(), "HOME"}));
    prober.Start();
    ASSERT_TRUE(prober.WaitForExit(Support::EventTimeout));
    const std::string text = Support::ReadText(probe);
    EXPECT_NE(text.find("fd="), std::string::npos);
    EXPECT_EQ(text.find(NamedMutex::LockFileName("Game")), std::string::npos) << text;

    // And a game still running after the launcher let go does not keep the name taken.
    Process game(Support::HelperPath(),
                 Support::JoinArguments({"tree", pipe.Path().string(), "0", "0", marker}));
    game.Start();
    ASSERT_TRUE(pipe.ReadLine());
    mine.reset();
    EXPECT_FALSE(NamedMutex("Game", locks_).AlreadyExisted());
    game.KillTree();
}

TEST(NamedMutexFolder, TheDefaultFolderDoesNotDependOnTheEnvironment) {
    Support::ScratchFolder scratch;
    ScopedEnvironment environment;
    environment.Set("XDG_RUNTIME_DIR", std::nullopt);
    environment.Set("TMPDIR", std::nullopt);
    const auto folder = NamedMutex::DefaultLockFolder();
    for (const auto& runtime : {scratch.Path().string(), std::string(), std::string("relative")}) {
        environment.Set("XDG_RUNTIME_DIR", runtime);
        environment.Set("TMPDIR", scratch.Path().string());
        EXPECT_EQ(NamedMutex::DefaultLockFolder(), folder) << runtime;
    }
    // So a holder started with one environment is seen by a newcomer started with another.
    environment.Set("XDG_RUNTIME_DIR", scratch.Path().string());
    const std::string name = "Fenwick environment " + Support::UniqueMarker();
    {
        NamedMutex first(name);
        environment.Set("XDG_RUNTIME_DIR", std::nullopt);
        EXPECT_TRUE(NamedMutex(name).AlreadyExisted());
    }
    std::filesystem::remove(folder / NamedMutex::LockFileName(name));
}

TEST(NamedMutexFolder, ThePrivateFolderIsTheUsersOwnOrRefused) {
    Support::ScratchFolder scratch;
    namespace fs = std::filesystem;
    const std::string uid = std::to_string(::geteuid());
    const auto runtimeRoot = scratch / "run";
    const auto home = scratch / "home";
    fs::create_directories(runtimeRoot);
    fs::create_directories(home);
    const auto own = home / ".local" / "state" / "fenwick-locks";
    const auto mode = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; };

    // No runtime folder: a private folder in the home, made 0700 with the folders above it.
    EXPECT_EQ(NamedMutex::PrivateLockFolder(runtimeRoot, home), own);
    EXPECT_EQ(mode(own), fs::perms::owner_all);
    // Loosened by hand: tightened again.
    fs::permissions(own, fs::perms::all);
    EXPECT_EQ(NamedMutex::PrivateLockFolder(runtimeRoot, home), own);
    EXPECT_EQ(mode(own), fs::perms::owner_all);
    // Made under a umask that took the owner's own rights: given back, or no lock file could be made there.
    fs::permissions(own, fs::perms::none);
    EXPECT_EQ(NamedMutex::PrivateLockFolder(runtimeRoot, home), own);
    EXPECT_EQ(mode(own), fs::perms::owner_all);

    // A runtime folder that others may write to, or a link, is passed over; a sound one is taken.
    fs::create_directory(runtimeRoot / uid);
    fs::permissions(runtimeRoot / uid, fs::perms::all);
    EXPECT_EQ(NamedMutex::PrivateLockFolder(runtimeRoot, home), own);
    fs::permissions(runtimeRoot / uid, fs::perms::owner_all);
    EXPECT_EQ(NamedMutex::PrivateLockFolder(runtimeRoot, home), runtimeRoot / uid);
    fs::remove(runtimeRoot / uid);
    fs::create_directory_symlink(own, runtimeRoot / uid);
    EXPECT_EQ(NamedMutex::PrivateLockFolder(runtimeRoot, home), own);

    // A link in the private folder's place is refused, not followed.
    fs::remove(own);
    fs::create_directory(scratch / "elsewhere");
    fs::create_directory_symlink(scratch / "elsewhere", own);
    EXPECT_THROW(NamedMutex::PrivateLockFolder(runtimeRoot, home), std::system_error);
    fs::remove(own);
    // And so is a folder that belongs to another user (only root can stage that).
    if (::geteuid() == 0) {
        fs::create_directory(own);
        ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
        EXPECT_THROW(NamedMutex::PrivateLockFolder(runtimeRoot, home), std::system_error);
    }
}

// An account whose home in the password database does not exist (made without one, or in a container) still
// finds a folder for its lock: in the home its environment names, when that folder is its own and nobody
// else may write to it. Never in a shared folder.
TEST(NamedMutexFolder, WithoutItsDatabaseHomeTheLockLiesInAHomeOfThePlayersOwn) {
    Support::ScratchFolder scratch;
    namespace fs = std::filesystem;
    const auto runtimeRoot = scratch / "run";  // no runtime folder in it
    const auto missingHome = scratch / "home" / "player";
    const auto environmentHome = scratch / "environment-home";
    fs::create_directories(scratch / "home");
    struct Case {
        const char* name;
        std::function<void()> make;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"OwnAndPrivate",
         [&] {
             fs::create_directory(environmentHome);
             fs::permissions(environmentHome, fs::perms::owner_all);
         },
         true},
        {"OwnAndReadableByOthers",
         [&] {
             fs::create_directory(environmentHome);
             fs::permissions(environmentHome, fs::perms::owner_all | fs::perms::group_read |
                                                  fs::perms::group_exec | fs::perms::others_read |
                                                  fs::perms::others_exec);
         },
         true},
        {"WritableByTheGroup",
         [&] {
             fs::create_directory(environmentHome);
             fs::permissions(environmentHome, fs::perms::owner_all | fs::perms::group_all);
         },
         false},
        {"Shared",
         [&] {
             fs::create_directory(environmentHome);
             fs::permissions(environmentHome, fs::perms::all | fs::perms::sticky_bit);
         },
         false},
        {"AFile", [&] { Support::WriteFile(environmentHome, "not a folder"); }, false},
        {"Missing", [] {}, false},
    };
    for (const auto& c : cases) {
        fs::remove_all(environmentHome);
        c.make();
        const auto lockFolder = environmentHome / ".local" / "state" / "fenwick-locks";
        if (c.taken) {
            EXPECT_EQ(NamedMutex::PrivateLockFolder(runtimeRoot, missingHome, environmentHome), lockFolder)
                << c.name;
            EXPECT_TRUE(NamedMutex("Game", lockFolder).IsOwned()) << c.name;
        } else {
            EXPECT_THROW(NamedMutex::PrivateLockFolder(runtimeRoot, missingHome, environmentHome),
                         std::system_error)
                << c.name;
        }
        EXPECT_FALSE(fs::exists(missingHome)) << c.name;
    }
    // The database's home comes first whenever it can hold the folder.
    fs::remove_all(environmentHome);
    fs::create_directory(environmentHome);
    fs::permissions(environmentHome, fs::perms::owner_all);
    fs::create_directories(missingHome);
    EXPECT_EQ(NamedMutex::PrivateLockFolder(runtimeRoot, missingHome, environmentHome),
              missingHome / ".local" / "state" / "fenwick-locks");
    // And another account's folder is never taken (only root can stage that).
    if (::geteuid() == 0) {
        fs::remove_all(missingHome);
        ASSERT_EQ(::chown(environmentHome.c_str(), 65534, 65534), 0);
        EXPECT_THROW(NamedMutex::PrivateLockFolder(runtimeRoot, missingHome, environmentHome),
                     std::system_error);
    }
}

// Without a runtime folder the lock lies in the player's home, never under a fixed name in the shared
// temporary folder, where any other account could make the folder first.
TEST(NamedMutexFolder, WithoutARuntimeFolderTheLockLiesInTheHome) {
    namespace fs = std::filesystem;
    const auto folder = NamedMutex::DefaultLockFolder();
    const auto runtime = fs::path("/run/user") / std::to_string(::geteuid());
    if (folder == runtime) {
        GTEST_SKIP() << "this session has a runtime folder, " << runtime;
    }
    const auto home = NamedMutex::UserHomeFolder();
    EXPECT_EQ(folder, home / ".local" / "state" / "fenwick-locks");
    EXPECT_FALSE(folder.string().starts_with("/tmp/")) << folder;
}

}  // namespace
