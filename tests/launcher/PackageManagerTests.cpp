/*
 * Runs PackageManager end to end over real package files in a fake program folder and a cache
 * folder under the fake common application-data folder. Every manager built by Make() shares one
 * MetadataHandler with the test, so catalog changes made through Configure, SetVersion and
 * SetEncrypted are seen by the next manager. A manager is used in the order CheckPackageStatus,
 * then InstallPackages or UpdateFromPackages, then WriteInstalledPackageList. The tests cover the
 * status rules, the list file, how many parallel bodies run and what happens when one fails, the
 * player-facing error text, and which folders ClearCache and the sweep of abandoned temporary
 * caches may delete.
 */
#include "services/PackageManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <oneapi/tbb/info.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <future>
#include <thread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FakeKnownFolders.h"
#include "Pbkdf2Count.h"
#include "common/InstalledPackage.h"
#include "common/JsonException.h"
#include "core/ErrorText.h"
#include "packages/PackageUtilities.h"
#include "platform/BrotliDecodeStream.h"
#include "platform/Process.h"
#include "platform/Processors.h"
#include "services/CacheFolder.h"
#include "services/LauncherFiles.h"
#include "services/MetadataHandler.h"
#include "support/PackageWriter.h"
#include "support/Scratch.h"

namespace fs = std::filesystem;

namespace LauncherFiles = Corvane::Fenwick::LauncherFiles;
using Corvane::Fenwick::FullErrorText;
using Corvane::Fenwick::MetadataHandler;
using Corvane::Fenwick::PackageInstallError;
using Corvane::Fenwick::PackageListError;
using Corvane::Fenwick::PackageManager;
using Corvane::Fenwick::PackageStatus;
using Corvane::Fenwick::UnsafeCacheFolderError;
using Corvane::LarkspurCommon::InstalledPackage;
using Corvane::LarkspurCommon::Package;
using Corvane::LarkspurCommon::Text;
using Support::PackageEntry;
using Tessel::Package::Core::PackageUtilities;

namespace {

// Turns the file's bytes into a string so that contents can be compared as text.
std::string Read(const fs::path& path) {
    const auto bytes = Support::ReadFile(path);
    return {bytes.begin(), bytes.end()};
}

// A game folder with its packages under program/data and a configured, persistent cache folder.
class PackageManagerTest : public ::testing::Test {
protected:
    // Every test starts with a persistent cache at common/"Studio/Game" and blank credentials.
    // Packages written without a password therefore install unless a test sets one.
    void SetUp() override {
        auto& config = *handler_->Manifest()->Config();
        config.SetUseTemporaryCache(false);
        config.SetCacheFolderPath("Studio/Game");
        config.SetTesselPassword("");
        config.SetPackageIv("");
    }

    // Writes a package file under the program folder and configures it as a base package.
    void AddPackage(const std::string& id, std::int64_t version, const std::vector<PackageEntry>& entries,
                    const std::string& password = "", const std::string& ivText = "") {
        // The location is relative, so the manager resolves it under the program folder. Calling
        // AddPackage again with the same id overwrites the file and appends a second catalog
        // entry.
        const std::string location = "data/" + id + ".pkg";
        Support::WritePackage(fs::path(folders_->program_) / location, entries, password, ivText);
        Configure(id, location, version);
    }

    void Configure(const Text& id, const std::string& location, std::int64_t version) {
        // Only appends a catalog entry and writes no file, which is how tests configure a missing
        // package.
        BaseContent().push_back(std::make_shared<Package>(id, location, version));
    }

    // Replaces a configured package's version (packages are immutable records).
    void SetVersion(const std::string& id, std::int64_t version) {
        // Package has no setter, so every matching slot gets a new record. Reassigning the slot in
        // place keeps the catalog order.
        for (auto& package : BaseContent()) {
            if (package->PackageId() == id) {
                package =
                    std::make_shared<Package>(package->PackageId(), package->PackageLocation(), version);
            }
        }
    }

    std::vector<std::shared_ptr<Package>>& BaseContent() {
        // Returns the catalog's own vector by reference, so edits here change what every later
        // manager sees.
        return *handler_->Manifest()->PackageList()->BaseContent();
    }

    void SetEncrypted(bool value) { handler_->Manifest()->PackageList()->SetIsDLEEncrypted(value); }

    // Each call builds a fresh manager. Nothing carries over from an earlier manager except what
    // is on disk and in the shared handler.
    std::unique_ptr<PackageManager> Make() { return std::make_unique<PackageManager>(handler_, folders_); }

    // A full first run: check, install, write.
    void InstallAll() {
        auto manager = Make();
        ASSERT_EQ(manager->CheckPackageStatus(), PackageStatus::InstallRequired);
        manager->InstallPackages();
        manager->WriteInstalledPackageList();
    }

    std::multiset<std::string> InstalledIds(const PackageManager& manager) {
        std::multiset<std::string> ids;
        for (const auto& entry : *manager.InstalledPackages()->BasePackages()) {
            ids.insert(entry->PackageId().value_or("<none>"));
        }
        return ids;
    }

    // A map, so with duplicate ids the entry listed last wins.
    std::map<std::string, std::int64_t> InstalledVersions(const PackageManager& manager) {
        std::map<std::string, std::int64_t> versions;
        for (const auto& entry : *manager.InstalledPackages()->BasePackages()) {
            versions[entry->PackageId().value_or("<none>")] = entry->PackageVersion();
        }
        return versions;
    }

    // A list as an install leaves it: beside the data folder it vouches for.
    void WriteList(const std::string& json) {
        Support::WriteFile(cache_ / "InstalledPackagesList.json", json);
        // A list counts only beside its data folder. AListWithoutItsDataIsInstalledAfresh shows
        // that a list without that folder is thrown away.
        fs::create_directories(gameData_);
    }

    Support::ScratchFolder scratch_;
    std::shared_ptr<FakeKnownFolders> folders_ = FakeKnownFolders::In(scratch_.Path());
    std::shared_ptr<MetadataHandler> handler_ =
        std::make_shared<MetadataHandler>(folders_, Platform::OperatingSystemFamily::Linux);
    // Matches the "Studio/Game" path set in SetUp. It is declared after folders_ so that its
    // initialiser can read the common folder.
    fs::path cache_ = fs::path(folders_->common_) / "Studio/Game";
    fs::path gameData_ = cache_ / "GameData";
};

// The cache path and the catalog are fixed when the manager is built. Nothing is loaded until
// CheckPackageStatus, so InstalledPackages starts as null. A relative package location is appended
// to the program folder, and a rooted one is used as is.
TEST_F(PackageManagerTest, FixesItsCatalogAndCacheFolderWhenCreated) {
    auto manager = Make();
    EXPECT_EQ(manager->CachePath(), cache_.string());
    EXPECT_EQ(manager->PackageList(), handler_->Manifest()->PackageList())
        << "the catalog itself, not a copy";
    EXPECT_EQ(manager->InstalledPackages(), nullptr);
    EXPECT_FALSE(manager->IsPackagedApp());
    EXPECT_EQ(manager->GetPackagePath(Package("x", "data/sub/x.pkg", 1)),
              folders_->program_ + "data/sub/x.pkg");
    EXPECT_EQ(manager->GetPackagePath(Package("x", "/srv/x.pkg", 1)), "/srv/x.pkg");
}

TEST_F(PackageManagerTest, NoListFileOrANullOneMeansInstallRequired) {
    // Both flags are tried against three inputs: no file, "null", and "null" padded with spaces.
    // Each time the manager starts an empty list that carries the catalog's flag.
    for (bool encrypted : {false, true}) {
        SetEncrypted(encrypted);
        for (const char* content : {static_cast<const char*>(nullptr), "null", " null "}) {
            // Clears the cache each round so that a list written in the round before cannot leak
            // into this one.
            fs::remove_all(cache_);
            if (content) {
                WriteList(content);
            }
            auto manager = Make();
            EXPECT_EQ(manager->CheckPackageStatus(), PackageStatus::InstallRequired);
            const auto& list = *manager->InstalledPackages();
            EXPECT_TRUE(list.BasePackages()->empty());
            EXPECT_TRUE(list.AddOnPackages()->empty());
            EXPECT_EQ(list.IsDLEEncrypted(), encrypted);
        }
    }
}

// The file's flag (false) differs from the catalog's (true), and its lists are empty. The result
// is InstallRequired, yet the data folder survives and the loaded list keeps the file's own false
// flag. Compare SwitchingTheEncryptionFlagDeletesTheCacheAndReinstalls, where the list has entries
// and the cache goes.
TEST_F(PackageManagerTest, AnEmptyListWithAnotherFlagIsInstallRequiredWithoutDeleting) {
    SetEncrypted(true);
    WriteList(R"({"basePackages":[],"addOnPackages":[],"isDLEEncrypted":false})");
    Support::WriteFile(gameData_ / "keep.txt", "kept");
    auto manager = Make();
    EXPECT_EQ(manager->CheckPackageStatus(), PackageStatus::InstallRequired);
    EXPECT_TRUE(fs::exists(gameData_ / "keep.txt"));
    EXPECT_FALSE(manager->InstalledPackages()->IsDLEEncrypted()) << "the file's own flag is kept";
}

// Null arrays are loaded as empty vectors, not null pointers, so callers can iterate them without
// checks.
TEST_F(PackageManagerTest, NullListsInTheFileReadAsEmpty) {
    WriteList(R"({"basePackages":null,"addOnPackages":null,"isDLEEncrypted":false})");
    auto manager = Make();
    EXPECT_EQ(manager->CheckPackageStatus(), PackageStatus::InstallRequired);
    ASSERT_NE(manager->InstalledPackages()->BasePackages(), nullptr);
    ASSERT_NE(manager->InstalledPackages()->AddOnPackages(), nullptr);
}

struct StatusCase {
    const char* name;
    std::string installed;  // the basePackages array of the list file
    PackageStatus expected;
};

class PackageStatusTest : public PackageManagerTest, public ::testing::WithParamInterface<StatusCase> {};

// Three packages are configured, and the list records only some of them. An installed entry counts
// as current when its id is configured with the same version. A configured package that has no
// entry does not matter. Any installed entry with another version, an id that differs in case, an
// empty id, or an id no longer configured makes an update required. The list file survives the
// check in every row.
TEST_P(PackageStatusTest, ComparesInstalledEntriesWithTheConfiguration) {
    Configure("base", "data/base.pkg", 3);
    Configure("music", "data/music.pkg", 7);
    Configure("extra", "data/extra.pkg", 1);
    WriteList(R"({"basePackages":)" + GetParam().installed +
              R"(,"addOnPackages":[],"isDLEEncrypted":false})");
    auto manager = Make();
    EXPECT_EQ(manager->CheckPackageStatus(), GetParam().expected);
    EXPECT_TRUE(fs::exists(cache_ / "InstalledPackagesList.json"));
}

void PrintTo(const StatusCase& c, std::ostream* out) {
    *out << c.name;
}

// For example, "OlderVersion" has base installed at 2 against a configured 3. Any difference
// counts, not only a newer configured version, as "OtherVersion" (installed 8 against configured
// 7) shows.
INSTANTIATE_TEST_SUITE_P(
    Table, PackageStatusTest,
    ::testing::Values(
        StatusCase{"AllMatch",
                   R"([{"packageId":"base","packageVersion":3},{"packageId":"music","packageVersion":7}])",
                   PackageStatus::UpToDate},
        StatusCase{"ConfiguredPackagesWithoutEntriesDoNotCount",
                   R"([{"packageId":"music","packageVersion":7}])", PackageStatus::UpToDate},
        StatusCase{"OtherVersion",
                   R"([{"packageId":"base","packageVersion":3},{"packageId":"music","packageVersion":8}])",
                   PackageStatus::UpdateRequired},
        StatusCase{"OlderVersion", R"([{"packageId":"base","packageVersion":2}])",
                   PackageStatus::UpdateRequired},
        StatusCase{"NoLongerConfigured",
                   R"([{"packageId":"base","packageVersion":3},{"packageId":"gone","packageVersion":1}])",
                   PackageStatus::UpdateRequired},
        StatusCase{"IdDiffersInCaseOnly", R"([{"packageId":"Base","packageVersion":3}])",
                   PackageStatus::UpdateRequired},
        StatusCase{"EmptyIdIsNotConfigured", R"([{"packageId":"","packageVersion":3}])",
                   PackageStatus::UpdateRequired}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PackageManagerTest, BadPackageListsAreErrorsThatNameTheirFile) {
    // Each error names the file that lists the faulty package.
    const auto expectListError = [this](const std::string& file, const char* why) {
        try {
            Make()->CheckPackageStatus();
            ADD_FAILURE() << why;
        } catch (const PackageListError& error) {
            EXPECT_NE(std::string(error.what()).find(file), std::string::npos) << why << ": " << error.what();
        }
    };
    const std::string list = "InstalledPackagesList.json";
    // One list file serves the first two cases, because only the catalog changes between them.
    WriteList(R"({"basePackages":[{"packageId":"base","packageVersion":1}],"isDLEEncrypted":false})");
    {
        Configure("base", "data/base.pkg", 1);
        Configure("base", "data/other.pkg", 1);
        expectListError("GameConfig.lkcf", "two configured packages share an id");
    }
    // Empties the catalog so that the next case starts from nothing.
    BaseContent().clear();
    {
        Configure(std::nullopt, "data/base.pkg", 1);
        expectListError("GameConfig.lkcf", "a configured package without an id");
    }
    BaseContent().clear();
    Configure("base", "data/base.pkg", 1);
    WriteList(R"({"basePackages":[{"packageId":null,"packageVersion":1}],"isDLEEncrypted":false})");
    expectListError(list, "an installed package without an id");
    WriteList(R"({"basePackages":[null],"isDLEEncrypted":false})");
    expectListError(list, "an installed entry that is null");
}

// A failed reload throws and leaves InstalledPackages pointing at the list from the last
// successful load. The broken inputs are empty text, cut-off JSON, a version given as a string,
// and a flag given as a number.
TEST_F(PackageManagerTest, AnUnreadableListFileFailsAndKeepsTheEarlierList) {
    auto manager = Make();
    WriteList(R"({"basePackages":[{"packageId":"base","packageVersion":1}],"isDLEEncrypted":false})");
    manager->LoadInstalledPackageManifest();
    const auto earlier = manager->InstalledPackages();
    for (const char* broken :
         {"", "{", R"({"basePackages":[{"packageVersion":"1"}]})", R"({"isDLEEncrypted":1})"}) {
        WriteList(broken);
        EXPECT_THROW(manager->LoadInstalledPackageManifest(), std::exception) << broken;
        EXPECT_EQ(manager->InstalledPackages(), earlier);
    }
    // A fresh manager facing the broken file fails its status check too, rather than treating the
    // list as missing.
    EXPECT_THROW(Make()->CheckPackageStatus(), std::exception);
}

TEST_F(PackageManagerTest, FirstInstallThenUpToDate) {
    AddPackage(
        "base", 1,
        {PackageEntry::File("www/index.html", "<html>"), PackageEntry::File("www/js/main.js", "go()")});
    AddPackage("audio", 4, {PackageEntry::File("www/audio/theme.ogg", "ogg")});
    InstallAll();

    EXPECT_EQ(Read(gameData_ / "www/index.html"), "<html>");
    EXPECT_EQ(Read(gameData_ / "www/js/main.js"), "go()");
    EXPECT_EQ(Read(gameData_ / "www/audio/theme.ogg"), "ogg");
    const auto list = Read(cache_ / "InstalledPackagesList.json");
    // The list is compact JSON with an empty addOnPackages array and a false flag. Either order of
    // base packages is accepted, because installs may finish in any order.
    EXPECT_TRUE(
        list ==
            R"({"basePackages":[{"packageId":"base","packageVersion":1},{"packageId":"audio","packageVersion":4}],"addOnPackages":[],"isDLEEncrypted":false})" ||
        list ==
            R"({"basePackages":[{"packageId":"audio","packageVersion":4},{"packageId":"base","packageVersion":1}],"addOnPackages":[],"isDLEEncrypted":false})")
        << list;

    auto next = Make();
    EXPECT_EQ(next->CheckPackageStatus(), PackageStatus::UpToDate);
}

TEST_F(PackageManagerTest, UpdateAfterAVersionChangeRewritesOnlyChangedFiles) {
    AddPackage(
        "base", 1,
        {PackageEntry::File("www/same.txt", "unchanged"), PackageEntry::File("www/changed.txt", "old")});
    AddPackage("audio", 1, {PackageEntry::File("www/audio.txt", "audio")});
    InstallAll();
    // Back-dates the files to a fixed past time, so any rewrite shows up as a newer time.
    const auto old = fs::file_time_type(std::chrono::seconds(1000000000));
    for (const char* name : {"www/same.txt", "www/changed.txt", "www/audio.txt"}) {
        fs::last_write_time(gameData_ / name, old);
    }

    // Writes the version-2 package over the old file; the catalog's version is set below.
    AddPackage(
        "base", 2,
        {PackageEntry::File("www/same.txt", "unchanged"), PackageEntry::File("www/changed.txt", "new!")});
    BaseContent()
        .pop_back();  // AddPackage configured it a second time; keep the first entry, now at version 2
    SetVersion("base", 2);

    auto manager = Make();
    ASSERT_EQ(manager->CheckPackageStatus(), PackageStatus::UpdateRequired);
    manager->UpdateFromPackages();
    // Only base moves to version 2, while audio keeps version 1 because its catalog entry did not
    // change.
    EXPECT_EQ((InstalledVersions(*manager)),
              (std::map<std::string, std::int64_t>{{"audio", 1}, {"base", 2}}));
    manager->WriteInstalledPackageList();

    EXPECT_EQ(Read(gameData_ / "www/changed.txt"), "new!");
    EXPECT_EQ(Read(gameData_ / "www/same.txt"), "unchanged");
    // same.txt has the same content in both versions and keeps its old time. audio.txt belongs to
    // a package that needed no update.
    EXPECT_EQ(fs::last_write_time(gameData_ / "www/same.txt"), old) << "an unchanged file is not rewritten";
    EXPECT_EQ(fs::last_write_time(gameData_ / "www/audio.txt"), old);
    EXPECT_EQ(Make()->CheckPackageStatus(), PackageStatus::UpToDate);
}

// The update matches the catalog's "BASE" to the installed "base" without regard to case and
// copies version 2 into that entry. "retired" is no longer configured but stays in the list. The
// status check compares case-sensitively, so after writing, the next start still reports an update
// as required.
TEST_F(PackageManagerTest, UpdateMatchesIdsWithoutCaseAndNeverAddsOrRemovesEntries) {
    AddPackage("BASE", 2, {PackageEntry::File("a.txt", "a")});
    WriteList(
        R"({"basePackages":[{"packageId":"base","packageVersion":1},{"packageId":"retired","packageVersion":5}],"isDLEEncrypted":false})");
    fs::create_directories(gameData_);
    auto manager = Make();
    ASSERT_EQ(manager->CheckPackageStatus(), PackageStatus::UpdateRequired);
    manager->UpdateFromPackages();
    EXPECT_EQ((InstalledVersions(*manager)),
              (std::map<std::string, std::int64_t>{{"base", 2}, {"retired", 5}}));
    manager->WriteInstalledPackageList();
    EXPECT_EQ(Make()->CheckPackageStatus(), PackageStatus::UpdateRequired)
        << "the status comparison stays case-sensitive, and the retired entry stays";
}

// With entries installed, a changed flag deletes the whole cache during CheckPackageStatus and
// starts an empty list that carries the new flag. The reinstall therefore leaves no stale file
// behind.
TEST_F(PackageManagerTest, SwitchingTheEncryptionFlagDeletesTheCacheAndReinstalls) {
    AddPackage("base", 1, {PackageEntry::File("www/index.html", "<html>")});
    InstallAll();
    Support::WriteFile(gameData_ / "stale.txt", "left from before");

    SetEncrypted(true);
    auto manager = Make();
    EXPECT_EQ(manager->CheckPackageStatus(), PackageStatus::InstallRequired);
    EXPECT_FALSE(fs::exists(cache_)) << "the cache is deleted before the check completes";
    EXPECT_TRUE(manager->InstalledPackages()->BasePackages()->empty());
    EXPECT_TRUE(manager->InstalledPackages()->AddOnPackages()->empty());
    EXPECT_TRUE(manager->InstalledPackages()->IsDLEEncrypted());

    manager->InstallPackages();
    manager->WriteInstalledPackageList();
    EXPECT_FALSE(fs::exists(gameData_ / "stale.txt"));
    EXPECT_EQ(Read(gameData_ / "www/index.html"), "<html>");
    auto next = Make();
    EXPECT_EQ(next->CheckPackageStatus(), PackageStatus::UpToDate);
    EXPECT_TRUE(next->InstalledPackages()->IsDLEEncrypted());
}

// The install throws PackageInstallError for the missing file. The list on disk stays byte for
// byte as it was, because only WriteInstalledPackageList writes it, and the failed package gets no
// entry in memory.
TEST_F(PackageManagerTest, AFailedInstallLeavesTheListFileAsItWas) {
    AddPackage("base", 1, {PackageEntry::File("base.txt", "b")});
    Configure("missing", "data/missing.pkg", 1);
    const std::string before = R"({"basePackages":[],"addOnPackages":[],"isDLEEncrypted":false})";
    WriteList(before);
    auto manager = Make();
    ASSERT_EQ(manager->CheckPackageStatus(), PackageStatus::InstallRequired);
    EXPECT_THROW(manager->InstallPackages(), PackageInstallError);
    EXPECT_EQ(Read(cache_ / "InstalledPackagesList.json"), before);
    EXPECT_EQ(InstalledIds(*manager).count("missing"), 0u) << "the failed package gets no entry";
}

TEST_F(PackageManagerTest, AFailedUpdateLeavesTheListFileAsItWas) {
    AddPackage("base", 1, {PackageEntry::File("base.txt", "b")});
    InstallAll();
    const auto before = Read(cache_ / "InstalledPackagesList.json");
    // Removing the package file makes the version-2 update of base fail. Its entry keeps version
    // 1.
    fs::remove(fs::path(folders_->program_) / "data/base.pkg");
    SetVersion("base", 2);
    auto manager = Make();
    ASSERT_EQ(manager->CheckPackageStatus(), PackageStatus::UpdateRequired);
    EXPECT_THROW(manager->UpdateFromPackages(), PackageInstallError);
    EXPECT_EQ(Read(cache_ / "InstalledPackagesList.json"), before);
    EXPECT_EQ(InstalledVersions(*manager)["base"], 1) << "a failed update copies no version";
}

// Forty packages of different sizes (20000 + 1000*i bytes, for example 59000 for pkg39) install
// concurrently. Each must be recorded exactly once with its file complete. Package i was given
// version i, so comparing "pkg" + version with the id shows that no entry took another package's
// version.
TEST_F(PackageManagerTest, ParallelInstallsRecordEveryPackageOnce) {
    constexpr int Count = 40;
    std::multiset<std::string> expected;
    for (int i = 0; i < Count; ++i) {
        const auto id = "pkg" + std::to_string(i);
        std::string big(20000 + 1000 * i, static_cast<char>('a' + i % 26));
        AddPackage(id, i, {PackageEntry::File("data/" + id + ".bin", big)});
        expected.insert(id);
    }
    auto manager = Make();
    ASSERT_EQ(manager->CheckPackageStatus(), PackageStatus::InstallRequired);
    manager->InstallPackages();
    EXPECT_EQ(InstalledIds(*manager), expected);
    for (int i = 0; i < Count; ++i) {
        EXPECT_EQ(fs::file_size(gameData_ / ("data/pkg" + std::to_string(i) + ".bin")),
                  static_cast<std::uintmax_t>(20000 + 1000 * i));
    }
    for (const auto& entry : *manager->InstalledPackages()->BasePackages()) {
        EXPECT_EQ("pkg" + std::to_string(entry->PackageVersion()), *entry->PackageId());
    }
}

// Each package file is a FIFO, so an install body stays visibly in flight (its reader waits for data) until
// the test feeds it. This shows how many bodies run at once, and whether any starts after the failures.
TEST_F(PackageManagerTest, InstallsRunAtMostOneBodyPerProcessorAndStartNoneAfterAFailure) {
    using namespace std::chrono_literals;
    // A write to a FIFO whose reader has gone would raise SIGPIPE and end the test process.
    // Ignoring the signal turns that into a failed write instead.
    std::signal(SIGPIPE, SIG_IGN);
    const int processors = Platform::UsableProcessorCount();
    // The expected bound is the smaller of the usable processors and TBB's default concurrency.
    // For example, 8 processors with 4 default threads gives 4 bodies at once.
    const int expected = std::min(processors, tbb::info::default_concurrency());
    // Six more packages than processors, so bodies are always waiting beyond the bound.
    const int count = processors + 6;
    std::vector<std::string> pipes;
    for (int i = 0; i < count; ++i) {
        const auto location = "data/pipe" + std::to_string(i) + ".pkg";
        pipes.push_back(folders_->program_ + location);
        fs::create_directories(fs::path(pipes.back()).parent_path());
        ASSERT_EQ(::mkfifo(pipes.back().c_str(), 0600), 0);
        Configure("pipe" + std::to_string(i), location, 1);
    }
    auto manager = Make();
    // Only loads the empty list; the status itself is not checked here.
    manager->CheckPackageStatus();
    // Runs the install on its own thread, so this thread can watch and feed the FIFOs.
    auto install = std::async(std::launch::async, [&] { manager->InstallPackages(); });

    std::vector<bool> opened(count, false);
    // Takes the write end of every FIFO whose reader has arrived: that reader is a body in flight.
    const auto collect = [&] {
        std::vector<int> arrived;
        for (int i = 0; i < count; ++i) {
            if (!opened[i]) {
                // On a FIFO, a non-blocking open for writing fails while no reader has it open.
                // Success therefore means a body has opened this package.
                const int fd = ::open(pipes[i].c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    opened[i] = true;
                    arrived.push_back(fd);
                }
            }
        }
        return arrived;
    };
    // Garbage makes the body fail.
    const auto fail = [](const std::vector<int>& fds) {
        for (const int fd : fds) {
            // 13 is the length of "not a package". Closing right after gives the reader end of
            // file, so the body fails on that garbage instead of waiting for more.
            EXPECT_EQ(::write(fd, "not a package", 13), 13);
            ::close(fd);
        }
    };

    const auto deadline = std::chrono::steady_clock::now() + 120s;
    std::vector<int> inFlight;
    // Keeps polling until the bound is reached or 120 s have passed.
    while (static_cast<int>(inFlight.size()) < expected && std::chrono::steady_clock::now() < deadline) {
        const auto arrived = collect();
        inFlight.insert(inFlight.end(), arrived.begin(), arrived.end());
        std::this_thread::yield();
    }
    // One more sweep after reaching the bound. Any extra arrival would push the count above the
    // bound and fail the check below.
    const auto more = collect();
    inFlight.insert(inFlight.end(), more.begin(), more.end());
    EXPECT_EQ(static_cast<int>(inFlight.size()), expected) << "bodies in flight at once";

    // Every running body fails, so no body ends well and frees its place; any body that starts from here on
    // shows that failures do not stop the loop.
    fail(inFlight);
    int startedAfterFailure = 0;
    // Every reader that arrives while the install is still running is a body that began after the
    // failures. It is counted, then fed garbage so that it ends too.
    while (install.wait_for(0ms) != std::future_status::ready) {
        const auto late = collect();
        startedAfterFailure += static_cast<int>(late.size());
        fail(late);
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the install did not end";
            for (int i = 0; i < count; ++i) {  // end every reader so the install can return
                const int fd = ::open(pipes[i].c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        }
        std::this_thread::yield();
    }
    // get() rethrows on this thread whatever the install threw.
    EXPECT_THROW(install.get(), std::exception);
    EXPECT_EQ(startedAfterFailure, 0);
    // Every body failed, so no package was recorded.
    EXPECT_TRUE(manager->InstalledPackages()->BasePackages()->empty());
}

// Updates run one per processor the process may use, each to its end: a failed one neither stops the others
// nor keeps a later one from starting, and the failure reported is the first in the configuration's order.
TEST_F(PackageManagerTest, UpdatesRunOnePerProcessorAndEveryOneToItsEnd) {
    using namespace std::chrono_literals;
    std::signal(SIGPIPE, SIG_IGN);
    const int processors = Platform::UsableProcessorCount();
    // Six more updates than processors, so some must wait for a free processor.
    const int count = processors + 6;
    std::vector<std::string> pipes;
    std::string installed;
    for (int i = 0; i < count; ++i) {
        const auto id = "pipe" + std::to_string(i);
        const auto location = "data/" + id + ".pkg";
        pipes.push_back(folders_->program_ + location);
        fs::create_directories(fs::path(pipes.back()).parent_path());
        ASSERT_EQ(::mkfifo(pipes.back().c_str(), 0600), 0);
        Configure(id, location, 2);
        // Every package is recorded at version 1 and configured at version 2, so each one needs an
        // update.
        installed += std::string(i ? "," : "") + R"({"packageId":")" + id + R"(","packageVersion":1})";
    }
    // The list has no addOnPackages array and no flag, and it still loads.
    WriteList(R"({"basePackages":[)" + installed + "]}");
    fs::create_directories(gameData_);
    auto manager = Make();
    ASSERT_EQ(manager->CheckPackageStatus(), PackageStatus::UpdateRequired);
    // No update ends before the test feeds its FIFO, so the most that ever run at once shows the bound
    // without waiting for an update beyond it to turn up.
    std::atomic<int> mostAtOnce{0};
    // The callback receives how many updates are running. The loop raises mostAtOnce to that
    // number, retrying when another thread changed it first, and stops once mostAtOnce already
    // holds at least as much. For example, most 3 and running 5 stores 5, while running 2 never
    // enters the loop.
    manager->SetUpdateBegun([&](int running) {
        for (int most = mostAtOnce; running > most && !mostAtOnce.compare_exchange_weak(most, running);) {
        }
    });
    auto update = std::async(std::launch::async, [&] { manager->UpdateFromPackages(); });

    // A reader that has arrived at its FIFO is an update in flight; none is fed before they all stand.
    std::vector<int> writers(count, -1);
    const auto collect = [&] {
        int arrived = 0;
        for (int i = 0; i < count; ++i) {
            if (writers[i] < 0) {
                // Stays -1 until the update for that package has opened its FIFO.
                writers[i] = ::open(pipes[i].c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                arrived += writers[i] >= 0 ? 1 : 0;
            }
        }
        return arrived;
    };
    int inFlight = 0;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    // Waits until as many updates as processors have arrived. Unlike the install test, this bound
    // ignores TBB's default concurrency.
    while (inFlight < processors && std::chrono::steady_clock::now() < deadline) {
        inFlight += collect();
        std::this_thread::yield();
    }
    EXPECT_EQ(inFlight, processors) << "updates waiting for their package";

    // The first package is damaged, the rest sound. Feed each as its reader arrives, never waiting on one.
    std::vector<bool> fed(count, false);
    // Each pass opens any newly arrived readers and feeds each reader once: package 0 gets 40
    // bytes of 'x', and each of the others a packed archive holding one file. left counts down to
    // zero, or the deadline ends the loop.
    for (int left = count; left > 0 && std::chrono::steady_clock::now() < deadline;) {
        collect();
        for (int i = 0; i < count; ++i) {
            if (fed[i] || writers[i] < 0) {
                continue;
            }
            const auto package = i == 0 ? std::vector<std::uint8_t>(40, 'x')
                                        : Support::PackTar(Support::MakeTar({PackageEntry::File(
                                              "file" + std::to_string(i) + ".txt", "content")}));
            EXPECT_EQ(::write(writers[i], package.data(), package.size()),
                      static_cast<ssize_t>(package.size()));
            ::close(writers[i]);
            fed[i] = true;
            --left;
        }
        std::this_thread::yield();
    }
    try {
        // get() rethrows the update's failure on this thread.
        update.get();
        ADD_FAILURE() << "the damaged package's update did not fail";
    } catch (const std::exception& error) {
        // The error names pipe0.pkg, the first failure in catalog order. The files of packages 1
        // onward, checked below, show that it was thrown only after every update had run.
        EXPECT_NE(std::string(error.what()).find("pipe0.pkg"), std::string::npos) << error.what();
    }
    for (int i = 1; i < count; ++i) {
        EXPECT_EQ(Read(gameData_ / ("file" + std::to_string(i) + ".txt")), "content");
        EXPECT_EQ(InstalledVersions(*manager)["pipe" + std::to_string(i)], 2);
    }
    EXPECT_EQ(InstalledVersions(*manager)["pipe0"], 1);
    // No update ends before its FIFO is fed, so the peak equals the bound exactly.
    EXPECT_EQ(mostAtOnce, processors) << "updates running at once";
}

// A failed install reaches the player's box: it names the package file and says what went wrong.
TEST_F(PackageManagerTest, AFailedPackageIsNamedInAPlainSentence) {
    // A 100000-byte file makes the first 40 bytes only a small part of the package.
    AddPackage("base", 1, {PackageEntry::File("a.txt", std::string(100000, 'a'))});
    const auto package = Make()->GetPackagePath(*BaseContent()[0]);
    const auto bytes = Support::ReadFile(package);
    const std::string prefix = "The game data package \"" + package + "\" could not be installed: ";
    {
        // Cuts the package to its first 40 bytes; the message text after the prefix may vary.
        Support::WriteFile(package, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 40));
        auto manager = Make();
        manager->CheckPackageStatus();
        try {
            manager->InstallPackages();
            ADD_FAILURE() << "a truncated package installed";
        } catch (const PackageInstallError& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with(prefix)) << error.what();
        }
    }
    fs::remove(package);
    auto manager = Make();
    manager->CheckPackageStatus();
    try {
        manager->InstallPackages();
        ADD_FAILURE() << "a missing package installed";
    } catch (const PackageInstallError& error) {
        // A missing file reads "the file does not exist." FullErrorText puts the error's type name
        // in front, and rethrow_if_nested shows that the original cause is kept beneath it.
        EXPECT_EQ(error.what(), prefix + "the file does not exist.");
        // The log names the launcher's own type, and the cause stays reachable beneath it.
        EXPECT_EQ(FullErrorText(error),
                  "Corvane::Fenwick::PackageInstallError: " + prefix + "the file does not exist.");
        EXPECT_THROW(std::rethrow_if_nested(error), std::exception);
    }

    Support::WriteFile(package, bytes);
    // Builds a filesystem_error with a chosen error code and path, for testing the wording without
    // any real failing write.
    const auto fileError = [](std::errc code, const char* path) {
        return fs::filesystem_error("cannot write file", path, std::make_error_code(code));
    };
    // Calls PackageFailure directly to get the message it builds for an action and a cause.
    const auto described = [&](const char* action, const std::exception& cause) {
        return std::string(manager->PackageFailure(package, action, cause).what());
    };
    // A write beyond the process's file-size limit is refused as one beyond the disk's free space.
    for (const auto full : {std::errc::no_space_on_device, std::errc::file_too_large}) {
        EXPECT_EQ(described("installed", fileError(full, "/c/GameData/big.bin")),
                  prefix + "there is not enough free space for the game's data in \"" + manager->CachePath() +
                      "\".");
    }
    // Any other filesystem error quotes the system's own text and the path, and uses the action
    // word given, here "updated".
    EXPECT_EQ(
        described("updated", fileError(std::errc::permission_denied, "/c/GameData/a.txt")),
        "The game data package \"" + package +
            "\" could not be updated: the system reported \"Permission denied\" for \"/c/GameData/a.txt\".");
    // Any other exception contributes its what() text with a full stop added.
    EXPECT_EQ(described("installed", std::runtime_error("Bad header")), prefix + "Bad header.");
}

// A launcher killed during an install leaves the extraction's temporary files in a configured cache; the next
// install or update removes them, and only them, and only inside the data folder.
TEST_F(PackageManagerTest, TheNextInstallOrUpdateRemovesLeftoversOfAnInterruptedOne) {
    // The name of a temporary file left by an interrupted extraction.
    const std::string leftover = ".tessel-0123456789abcdef.part";
    for (const bool update : {false, true}) {
        fs::remove_all(cache_);
        BaseContent().clear();
        AddPackage("base", 1, {PackageEntry::File("www/a.txt", "a")});
        if (update) {
            InstallAll();
            SetVersion("base", 2);
        }
        // Leftovers are placed at the top of the data folder and in a nested folder. An ordinary
        // ".part" file sits beside them, and a leftover-named file sits in the cache but outside
        // the data folder.
        Support::WriteFile(gameData_ / leftover, "half");
        Support::WriteFile(gameData_ / "www/img" / leftover, "half");
        Support::WriteFile(gameData_ / "www/save.part", "keep");
        Support::WriteFile(cache_ / leftover, "not in the data folder");
        auto manager = Make();
        manager->CheckPackageStatus();
        // Both branches return void, so the conditional just picks which call to make.
        update ? manager->UpdateFromPackages() : manager->InstallPackages();
        EXPECT_FALSE(fs::exists(gameData_ / leftover)) << update;
        EXPECT_FALSE(fs::exists(gameData_ / "www/img" / leftover)) << update;
        // Only names of the leftover pattern are removed, so an ordinary ".part" file survives.
        EXPECT_TRUE(fs::exists(gameData_ / "www/save.part")) << update;
        // The cleanup stays inside the data folder.
        EXPECT_TRUE(fs::exists(cache_ / leftover)) << update;
        EXPECT_EQ(Read(gameData_ / "www/a.txt"), "a") << update;
    }
}

// InstallPackages appends to the list it holds and does not remove duplicates. Called twice, it
// records base twice.
TEST_F(PackageManagerTest, InstallAppendsToTheListItHolds) {
    AddPackage("base", 1, {PackageEntry::File("a.txt", "a")});
    WriteList(R"({"basePackages":[],"addOnPackages":[],"isDLEEncrypted":false})");
    auto manager = Make();
    manager->CheckPackageStatus();
    manager->InstallPackages();
    manager->InstallPackages();
    EXPECT_EQ(InstalledIds(*manager), (std::multiset<std::string>{"base", "base"}));
}

// With six good packages and one missing, the install throws but keeps entries for the bodies that
// finished. Which good packages finish first is not fixed, so only the recorded ones are checked:
// each appears once and has its file.
TEST_F(PackageManagerTest, AFailedInstallStillRecordsThePackagesThatFinished) {
    for (int i = 0; i < 6; ++i) {
        AddPackage("good" + std::to_string(i), 1, {PackageEntry::File("g" + std::to_string(i), "x")});
    }
    Configure("missing", "data/missing.pkg", 1);
    auto manager = Make();
    manager->CheckPackageStatus();
    EXPECT_THROW(manager->InstallPackages(), std::exception);
    const auto ids = InstalledIds(*manager);
    EXPECT_EQ(ids.count("missing"), 0u);
    for (const auto& id : ids) {
        EXPECT_EQ(ids.count(id), 1u) << id;
        // substr(4) drops "good", so "good3" checks the file "g3".
        EXPECT_TRUE(fs::exists(gameData_ / ("g" + id.substr(4)))) << id;
    }
}

// An empty catalog still makes the cache folder and writes an empty list. The next check is still
// InstallRequired, because an empty list vouches for nothing.
TEST_F(PackageManagerTest, AnEmptyCatalogInstallsNothingAndStaysInstallRequired) {
    auto manager = Make();
    ASSERT_EQ(manager->CheckPackageStatus(), PackageStatus::InstallRequired);
    manager->InstallPackages();
    EXPECT_TRUE(fs::is_directory(cache_));
    manager->WriteInstalledPackageList();
    EXPECT_EQ(Read(cache_ / "InstalledPackagesList.json"),
              R"({"basePackages":[],"addOnPackages":[],"isDLEEncrypted":false})");
    EXPECT_EQ(Make()->CheckPackageStatus(), PackageStatus::InstallRequired);
}

// The update runs every package and reports the first failure in catalog order, not in the order
// updates finish. The good package still reaches version 2.
TEST_F(PackageManagerTest, UpdateReportsTheFirstFailureInConfigurationOrderAfterAllFinished) {
    AddPackage("good", 2, {PackageEntry::File("good.txt", "new")});
    Configure("missing", "data/missing.pkg", 2);
    Support::WriteFile(fs::path(folders_->program_) / "data/corrupt.pkg", "this is not a package");
    Configure("corrupt", "data/corrupt.pkg", 2);
    WriteList(
        R"({"basePackages":[{"packageId":"good","packageVersion":1},{"packageId":"missing","packageVersion":1},{"packageId":"corrupt","packageVersion":1}],"isDLEEncrypted":false})");
    fs::create_directories(gameData_);

    // Maps the nested cause to a label: a Brotli decode error is the corrupt file, a filesystem
    // error is the missing one, and any other cause is reported with its text.
    const auto failureOf = [&](auto& manager) -> std::string {
        try {
            manager->UpdateFromPackages();
        } catch (const PackageInstallError& failure) {
            try {
                std::rethrow_if_nested(failure);
            } catch (const Platform::BrotliDecodeError&) {
                return "corrupt";
            } catch (const fs::filesystem_error&) {
                return "missing";
            } catch (const std::exception& other) {
                return std::string("other: ") + other.what();
            }
        }
        return "none";
    };
    {
        auto manager = Make();
        ASSERT_EQ(manager->CheckPackageStatus(), PackageStatus::UpdateRequired);
        EXPECT_EQ(failureOf(manager), "missing");
        EXPECT_EQ(InstalledVersions(*manager)["good"], 2) << "the update that succeeded kept its version";
        EXPECT_EQ(InstalledVersions(*manager)["missing"], 1);
        EXPECT_EQ(Read(gameData_ / "good.txt"), "new");
    }
    // Swaps missing and corrupt, so corrupt now comes first in catalog order and its failure is
    // the one reported.
    std::swap(BaseContent()[1], BaseContent()[2]);
    auto manager = Make();
    manager->CheckPackageStatus();
    EXPECT_EQ(failureOf(manager), "corrupt");
}

struct CredentialCase {
    const char* name;
    Text configuredPassword, configuredIv;   // what the configuration holds
    std::string packagePassword, packageIv;  // what the package was written with
};

class PackageCredentialTest : public PackageManagerTest,
                              public ::testing::WithParamInterface<CredentialCase> {};

// Several packages share the credentials, so an install or an update derives the package key (two PBKDF2
// runs of 50000 iterations) once, not once per package.
TEST_P(PackageCredentialTest, InstallAndUpdateUseTheCredentialsThatAreNotBlank) {
    const auto& c = GetParam();
    auto& config = *handler_->Manifest()->Config();
    config.SetTesselPassword(c.configuredPassword);
    config.SetPackageIv(c.configuredIv);
    const int packages = 3;
    for (int i = 0; i < packages; ++i) {
        const auto name = "secret" + std::to_string(i) + ".txt";
        AddPackage("base" + std::to_string(i), 1, {PackageEntry::File(name, "content")}, c.packagePassword,
                   c.packageIv);
    }
    // The number of derivations depends only on whether the package has a password: 2 or 0, never
    // 2 per package for the three packages.
    const int derivations = c.packagePassword.empty() ? 0 : 2;
    // Resets the counter so that only this install is counted.
    Testing::ResetPbkdf2Runs();
    InstallAll();
    EXPECT_EQ(Testing::Pbkdf2Runs(PackageUtilities::Pbkdf2Iterations), derivations) << "install";
    for (int i = 0; i < packages; ++i) {
        EXPECT_EQ(Read(gameData_ / ("secret" + std::to_string(i) + ".txt")), "content");
        // Removing each file makes the update below rewrite it, so its content can be checked
        // again.
        fs::remove(gameData_ / ("secret" + std::to_string(i) + ".txt"));
        SetVersion("base" + std::to_string(i), 2);
    }

    auto manager = Make();
    ASSERT_EQ(manager->CheckPackageStatus(), PackageStatus::UpdateRequired);
    Testing::ResetPbkdf2Runs();
    manager->UpdateFromPackages();
    EXPECT_EQ(Testing::Pbkdf2Runs(PackageUtilities::Pbkdf2Iterations), derivations) << "update";
    for (int i = 0; i < packages; ++i) {
        EXPECT_EQ(Read(gameData_ / ("secret" + std::to_string(i) + ".txt")), "content");
    }
}

void PrintTo(const CredentialCase& c, std::ostream* out) {
    *out << c.name;
}

// A password that is only whitespace, including the ideographic space, counts as none, and the iv
// is then ignored. With a real password, an iv that is blank or absent counts as empty.
INSTANTIATE_TEST_SUITE_P(
    Table, PackageCredentialTest,
    ::testing::Values(CredentialCase{"NoPassword", "", "", "", ""},
                      CredentialCase{"NonePassword", std::nullopt, std::nullopt, "", ""},
                      CredentialCase{"BlankPasswordIgnoresTheIv", " \t\u3000", "some iv", "", ""},
                      CredentialCase{"PasswordWithoutIv", "hunter2", "", "hunter2", ""},
                      CredentialCase{"PasswordWithBlankIv", "hunter2", "  ", "hunter2", ""},
                      CredentialCase{"PasswordWithNoneIv", "hunter2", std::nullopt, "hunter2", ""},
                      CredentialCase{"PasswordAndIv", "hunter2", "iv text", "hunter2", "iv text"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PackageManagerTest, AWrongPasswordFailsTheInstall) {
    // The catalog's password differs from the one the package was written with.
    handler_->Manifest()->Config()->SetTesselPassword("wrong");
    AddPackage("base", 1, {PackageEntry::File("a.txt", "a")}, "right");
    auto manager = Make();
    manager->CheckPackageStatus();
    EXPECT_THROW(manager->InstallPackages(), std::exception);
    // The failed package leaves no entry.
    EXPECT_TRUE(manager->InstalledPackages()->BasePackages()->empty());
}

// After only a load, the cache folder does not exist. Writing throws rather than creating it.
TEST_F(PackageManagerTest, WritingNeedsTheCacheFolderAndLeavesTheOldFileOnFailure) {
    auto manager = Make();
    manager->LoadInstalledPackageManifest();
    EXPECT_THROW(manager->WriteInstalledPackageList(), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(cache_)) << "the cache folder is not created by writing";

    fs::create_directories(cache_ / "InstalledPackagesList.json");  // a folder where the file should go
    EXPECT_THROW(manager->WriteInstalledPackageList(), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(cache_ / "InstalledPackagesList.json"));
    // The cache holds only the folder that blocked the write once the failure is over.
    EXPECT_EQ(std::distance(fs::directory_iterator(cache_), fs::directory_iterator()), 1);
}

// Deleting the cache.

TEST_F(PackageManagerTest, ClearCacheDeletesTheCacheFolderOnly) {
    // ClearCache removes the cache folder with everything in it, including files the game wrote,
    // but nothing beside it. The list in memory stays, and a second call with no folder left does
    // nothing.
    AddPackage("base", 1, {PackageEntry::File("www/index.html", "x")});
    InstallAll();
    Support::WriteFile(cache_ / "written-by-the-game.log", "x");
    Support::WriteFile(cache_.parent_path() / "Neighbour/keep.txt", "keep");
    auto manager = Make();
    manager->LoadInstalledPackageManifest();
    const auto list = manager->InstalledPackages();
    manager->ClearCache();
    EXPECT_FALSE(fs::exists(cache_));
    EXPECT_TRUE(fs::exists(cache_.parent_path() / "Neighbour/keep.txt"));
    EXPECT_EQ(manager->InstalledPackages(), list) << "the list in memory is not touched";
    EXPECT_NO_THROW(manager->ClearCache()) << "no cache folder: nothing happens";
}

// Only a folder the launcher created (and marked) is deleted whole. One it did not create, such as a
// player's own folder that the configuration names by mistake, loses nothing when it holds anything but
// the launcher's own entries; a cache of an earlier version, which holds nothing else, loses those entries
// and keeps the folder.
TEST_F(PackageManagerTest, ClearCacheDeletesOnlyWhatTheLauncherMade) {
    struct Case {
        const char* name;
        std::vector<std::string> files;  // relative to the cache folder; a trailing '/' makes a folder
        bool refused;
        std::vector<std::string> left;  // what remains when not refused
    };
    // In refused cases every file stays. In the others, the launcher's own entries go and the
    // folder itself stays, empty.
    const std::vector<Case> cases = {
        {"EarlierVersionsCache", {"GameData/www/index.html", "InstalledPackagesList.json"}, false, {}},
        {"EarlierVersionKilledBeforeItsList", {"GameData/www/index.html"}, false, {}},
        {"PlayersFolderFilledByTheLauncher",
         {"GameData/www/index.html", "InstalledPackagesList.json", "letter.odt"},
         true,
         {}},
        {"PlayersFolder", {"letter.odt", "photos/cat.jpg"}, true, {}},
        {"FolderNamedLikeTheListFile", {"InstalledPackagesList.json/letter.odt"}, true, {}},
        {"FileNamedLikeTheDataFolder", {"GameData"}, true, {}},
        {"MarkIsAFolder", {".fenwick-cache/", "letter.odt"}, true, {}},
    };
    for (const auto& c : cases) {
        fs::remove_all(cache_);
        std::vector<fs::path> before;
        for (const auto& file : c.files) {
            // A trailing '/' makes the entry a folder; anything else becomes a file.
            if (file.ends_with('/')) {
                fs::create_directories(cache_ / file);
            } else {
                Support::WriteFile(cache_ / file, "x");
            }
            before.push_back(cache_ / file);
        }
        auto manager = Make();
        if (c.refused) {
            try {
                manager->ClearCache();
                ADD_FAILURE() << c.name << ": not refused";
            } catch (const UnsafeCacheFolderError& error) {
                // The refusal message is fixed text around the cache path.
                EXPECT_EQ(error.what(), "The cache folder \"" + manager->CachePath() +
                                            "\" was not deleted: the launcher did not create it, and it "
                                            "holds files that are not the game's.")
                    << c.name;
            }
            for (const auto& path : before) {
                EXPECT_TRUE(fs::exists(path)) << c.name << ": " << path;
            }
        } else {
            manager->ClearCache();
            ASSERT_TRUE(fs::is_directory(cache_)) << c.name << ": the folder itself stays";
            EXPECT_TRUE(fs::is_empty(cache_)) << c.name;
        }
    }
}

TEST_F(PackageManagerTest, ACacheFolderNamingAPlayersFolderIsNeverDeleted) {
    // "../Documents" under the cache root is the player's documents folder, which exists already.
    handler_->Manifest()->Config()->SetCacheFolderPath("../Documents");
    const auto documents = fs::path(folders_->profile_) / "Documents";
    Support::WriteFile(documents / "letter.odt", "dear");
    AddPackage("base", 1, {PackageEntry::File("a.txt", "a")});
    InstallAll();
    EXPECT_THROW(Make()->ClearCache(), UnsafeCacheFolderError);
    SetEncrypted(true);  // would delete the cache before a fresh install
    // CheckPackageStatus refuses this folder too rather than deleting it, even though the changed
    // flag asks for a fresh install.
    EXPECT_THROW(Make()->CheckPackageStatus(), UnsafeCacheFolderError);
    EXPECT_EQ(Read(documents / "letter.odt"), "dear");
    // Data installed into that folder stays as well, because nothing in it was deleted.
    EXPECT_TRUE(fs::exists(documents / "GameData/a.txt"));
}

// The cache is marked, so it is deleted whole. Its links are removed as links, and the folder and
// file they point to stay.
TEST_F(PackageManagerTest, ClearCacheNeverFollowsALinkOutOfTheTree) {
    Support::WriteFile(cache_ / ".fenwick-cache", "");
    Support::WriteFile(scratch_ / "outside/precious.txt", "precious");
    Support::WriteFile(gameData_ / "a.txt", "a");
    fs::create_directory_symlink(scratch_ / "outside", gameData_ / "link");
    fs::create_symlink(scratch_ / "outside/precious.txt", gameData_ / "file-link");
    Make()->ClearCache();
    EXPECT_FALSE(fs::exists(cache_));
    EXPECT_EQ(Read(scratch_ / "outside/precious.txt"), "precious");
}

TEST_F(PackageManagerTest, ACacheFolderThatIsALinkLosesOnlyTheLink) {
    Support::WriteFile(scratch_ / "elsewhere/data.txt", "data");
    fs::create_directories(cache_.parent_path());
    fs::create_directory_symlink(scratch_ / "elsewhere", cache_);
    Make()->ClearCache();
    // symlink_status looks at the link itself, so this shows the link is gone while its target
    // stays.
    EXPECT_FALSE(fs::exists(fs::symlink_status(cache_)));
    EXPECT_EQ(Read(scratch_ / "elsewhere/data.txt"), "data");
}

struct RefusalCase {
    const char* name;
    // Computes the configured cache path from the fake folders and the scratch folder.
    std::function<std::string(const FakeKnownFolders&, const fs::path& scratch)> cacheFolderPath;
    const char* reason;
};

class ClearCacheRefusalTest : public PackageManagerTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ClearCacheRefusalTest, RefusesAndNamesTheFolder) {
    const auto& c = GetParam();
    // A keep.txt goes in each well-known folder, so any deletion of one shows at the end.
    Support::WriteFile(folders_->common_ + "/keep.txt", "keep");
    Support::WriteFile(folders_->local_ + "/keep.txt", "keep");
    Support::WriteFile(folders_->program_ + "keep.txt", "keep");
    Support::WriteFile(folders_->temporary_ + "keep.txt", "keep");
    Support::WriteFile(folders_->profile_ + "/keep.txt", "keep");
    Support::WriteFile(folders_->profile_ + "/.config/keep.txt", "keep");
    const auto configured = c.cacheFolderPath(*folders_, scratch_.Path());
    handler_->Manifest()->Config()->SetCacheFolderPath(configured);
    auto manager = Make();
    try {
        manager->ClearCache();
        FAIL() << "deleted " << manager->CachePath();
    } catch (const UnsafeCacheFolderError& error) {
        // The error carries the refused folder, and its text names both the folder and the reason.
        EXPECT_EQ(error.Folder(), manager->CachePath());
        EXPECT_NE(std::string(error.what()).find(manager->CachePath()), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
    for (const auto& kept : {folders_->common_ + "/keep.txt", folders_->local_ + "/keep.txt",
                             folders_->program_ + "keep.txt", folders_->temporary_ + "keep.txt",
                             folders_->profile_ + "/keep.txt", folders_->profile_ + "/.config/keep.txt"}) {
        EXPECT_TRUE(fs::exists(kept)) << kept;
    }
}

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

// Relative paths resolve under the common folder: "" and "./" are that folder, "../" is the
// profile, and "../.config" is the settings folder. The scratch folder contains every fake folder,
// so it "holds" them. profile + "/.." holds the profile. "/proc" is a file-system root.
INSTANTIATE_TEST_SUITE_P(
    Table, ClearCacheRefusalTest,
    ::testing::Values(
        RefusalCase{"EmptyPathIsTheApplicationDataRoot", [](auto&, auto&) { return ""; },
                    "it is the common application-data folder"},
        RefusalCase{"DotIsTheApplicationDataRoot", [](auto&, auto&) { return "./"; },
                    "it is the common application-data folder"},
        RefusalCase{"ParentStepsToTheProfile", [](auto&, auto&) { return "../"; },
                    "it is the user-profile folder"},
        RefusalCase{"RootedProfile", [](const FakeKnownFolders& f, auto&) { return f.profile_; },
                    "it is the user-profile folder"},
        RefusalCase{"RootedProfileWithTrailingSeparator",
                    [](const FakeKnownFolders& f, auto&) { return f.profile_ + "/"; },
                    "it is the user-profile folder"},
        RefusalCase{"SettingsFolder", [](auto&, auto&) { return "../.config"; }, "it is the settings folder"},
        RefusalCase{"RootedSettingsFolder",
                    [](const FakeKnownFolders& f, auto&) { return f.profile_ + "/.config/"; },
                    "it is the settings folder"},
        RefusalCase{"LocalApplicationData", [](const FakeKnownFolders& f, auto&) { return f.local_; },
                    "it is the local application-data folder"},
        RefusalCase{"TemporaryFolder", [](const FakeKnownFolders& f, auto&) { return f.temporary_; },
                    "it is the temporary folder"},
        RefusalCase{"ProgramFolder", [](const FakeKnownFolders& f, auto&) { return f.program_; },
                    "it is the program folder"},
        RefusalCase{"HoldsTheProgramFolder", [](auto&, const fs::path& s) { return s.string(); }, "it holds"},
        RefusalCase{"HoldsTheProfile", [](const FakeKnownFolders& f, auto&) { return f.profile_ + "/.."; },
                    "it holds"},
        RefusalCase{"AFileSystemRoot", [](auto&, auto&) { return "/proc"; },
                    "it is the root of a file system"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PackageManagerTest, ALinkedProfileIsStillTheProfile) {
    Support::WriteFile(folders_->profile_ + "/keep.txt", "keep");
    fs::create_directory_symlink(folders_->profile_, scratch_ / "profile-link");
    // A link to the profile, followed by "/.", still leads to the profile, so the refusal looks
    // through links.
    handler_->Manifest()->Config()->SetCacheFolderPath((scratch_ / "profile-link/.").string());
    EXPECT_THROW(Make()->ClearCache(), UnsafeCacheFolderError);
    EXPECT_TRUE(fs::exists(folders_->profile_ + "/keep.txt"));
}

// A deletion cut short at any step (here: every entry of the cache in turn cannot be deleted) must never
// leave the list that vouches for a complete install: the next start installs afresh and ends complete.
TEST_F(PackageManagerTest, ADeletionCutShortAnywhereLeavesNoListThatAStartTrusts) {
    // Skips the test unless the process runs as root.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making an entry undeletable (a mount on it) needs root";
    }
    // Mounts made here stay in this process's own namespace.
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    // Makes every mount private, so the bind mounts made below do not spread to other namespaces.
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    AddPackage("base", 1,
               {PackageEntry::File("www/index.html", "<html>"), PackageEntry::File("www/js/main.js", "go()"),
                PackageEntry::File("www/img/a.png", "png"), PackageEntry::File("top.txt", "top")});
    AddPackage("audio", 1, {PackageEntry::File("www/audio/theme.ogg", "ogg")});
    InstallAll();
    std::vector<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(cache_)) {
        // The mark, which goes last, is left out: a mount in its place hides it, and an unmarked folder is
        // refused before anything is deleted.
        const auto name = entry.path().filename();
        if (name != "InstalledPackagesList.json" && name != LauncherFiles::CacheMarker) {
            entries.push_back(fs::relative(entry.path(), cache_));
        }
    }
    // The two packages make at least eight entries, so the deletion is cut short at many different
    // steps.
    ASSERT_GE(entries.size(), 8u);
    const auto empty = scratch_ / "empty";
    fs::create_directories(empty);
    for (const auto& stuck : entries) {
        fs::remove_all(cache_);
        // Each round reinstalls a complete cache, so every entry is tried against the same
        // starting state.
        InstallAll();
        const auto target = cache_ / stuck;
        const bool folder = fs::is_directory(target);
        // Bind-mounts an empty folder over a folder, or /dev/null over a file. The entry is then a
        // mount point, which cannot be removed while mounted.
        ASSERT_EQ(::mount(folder ? empty.c_str() : "/dev/null", target.c_str(), nullptr, MS_BIND, nullptr), 0)
            << stuck;
        // ClearCache fails at that entry. Whatever step it stopped at, the list file must already
        // be gone, as checked below.
        EXPECT_THROW(Make()->ClearCache(), fs::filesystem_error) << stuck;
        ASSERT_EQ(::umount(target.c_str()), 0) << stuck;

        EXPECT_FALSE(fs::exists(cache_ / "InstalledPackagesList.json")) << stuck;
        auto next = Make();
        // With the list gone, the next start installs afresh and ends with every file in place.
        ASSERT_EQ(next->CheckPackageStatus(), PackageStatus::InstallRequired) << stuck;
        next->InstallPackages();
        next->WriteInstalledPackageList();
        for (const char* name :
             {"www/index.html", "www/js/main.js", "www/img/a.png", "top.txt", "www/audio/theme.ogg"}) {
            EXPECT_TRUE(fs::is_regular_file(gameData_ / name)) << stuck << ": " << name;
        }
        EXPECT_EQ(Make()->CheckPackageStatus(), PackageStatus::UpToDate) << stuck;
    }
}

// A list whose data folder is gone vouches for nothing: the cache is installed afresh, and the old list goes
// before the install starts, so a cut-short install is not trusted either.
TEST_F(PackageManagerTest, AListWithoutItsDataIsInstalledAfresh) {
    AddPackage("base", 1, {PackageEntry::File("www/index.html", "<html>")});
    InstallAll();
    fs::remove_all(gameData_);
    auto manager = Make();
    EXPECT_EQ(manager->CheckPackageStatus(), PackageStatus::InstallRequired);
    // The old list is removed during the check, before any install starts.
    EXPECT_FALSE(fs::exists(cache_ / "InstalledPackagesList.json"));
    EXPECT_TRUE(manager->InstalledPackages()->BasePackages()->empty());
    manager->InstallPackages();
    manager->WriteInstalledPackageList();
    EXPECT_EQ(Read(gameData_ / "www/index.html"), "<html>");
    EXPECT_EQ(Make()->CheckPackageStatus(), PackageStatus::UpToDate);
}

// The cache holds the game's data decrypted: the folder the launcher makes is the player's alone, and one of
// its own that was opened up (by an earlier version, or by hand) is closed again before it is written.
TEST_F(PackageManagerTest, TheCacheFolderIsThePlayersAlone) {
    // Keeps only the permission bits, so the results compare with perms values.
    const auto mode = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; };
    AddPackage("base", 1, {PackageEntry::File("www/index.html", "<html>")});
    for (const bool temporary : {false, true}) {
        handler_->Manifest()->Config()->SetUseTemporaryCache(temporary);
        auto manager = Make();
        ASSERT_EQ(manager->CheckPackageStatus(), PackageStatus::InstallRequired);
        manager->InstallPackages();
        // The cache folder allows its owner everything and others nothing, whether the cache is
        // temporary or configured.
        EXPECT_EQ(mode(manager->CachePath()), fs::perms::owner_all) << temporary;
        manager->ClearCache();
    }
    handler_->Manifest()->Config()->SetUseTemporaryCache(false);
    InstallAll();
    // Opens the launcher's own marked folder to everyone; the update must close it again.
    fs::permissions(cache_, fs::perms::all);
    SetVersion("base", 2);
    auto manager = Make();
    ASSERT_EQ(manager->CheckPackageStatus(), PackageStatus::UpdateRequired);
    manager->UpdateFromPackages();
    EXPECT_EQ(mode(cache_), fs::perms::owner_all);
    // A folder the launcher did not make is the player's business: its rights stay as they are.
    fs::remove_all(cache_);
    fs::create_directories(gameData_);
    // A folder the launcher did not make gets owner-all plus group read and execute, and these
    // rights must stay as they are.
    fs::permissions(cache_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    auto unmarked = Make();
    unmarked->CheckPackageStatus();
    unmarked->InstallPackages();
    EXPECT_EQ(mode(cache_), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

TEST_F(PackageManagerTest, TheTemporaryCacheIsDeletedNormally) {
    handler_->Manifest()->Config()->SetUseTemporaryCache(true);
    auto manager = Make();
    manager->CheckPackageStatus();
    manager->InstallPackages();  // nothing configured: only makes the folder
    // A file inside stands for data the game wrote.
    Support::WriteFile(fs::path(manager->CachePath()) / "GameData/a.txt", "a");
    manager->ClearCache();
    EXPECT_FALSE(fs::exists(manager->CachePath()));
    // Only the cache goes; the temporary folder that held it stays.
    EXPECT_TRUE(fs::is_directory(folders_->temporary_));
}

}  // namespace

// A launcher that was killed could not delete its temporary cache. A later run deletes such caches, and only
// those: folders named and marked as temporary caches whose claim neither a launcher nor a game it started
// holds any more.
TEST_F(PackageManagerTest, OnlyAbandonedTemporaryCachesAreDeleted) {
    // One launcher run with a temporary cache, made as far as its empty install.
    const auto run = [this] {
        // Each run has its own handler, so each draws its own temporary cache name.
        auto manager = std::make_unique<PackageManager>(
            std::make_shared<MetadataHandler>(folders_, Platform::OperatingSystemFamily::Linux), folders_);
        manager->CheckPackageStatus();
        manager->InstallPackages();
        return manager;
    };
    // Back-dates the mark by two minutes, so the sweep does not treat the folder as just made.
    const auto age = [](const fs::path& folder) {
        fs::last_write_time(folder / LauncherFiles::CacheMarker,
                            fs::file_time_type::clock::now() - std::chrono::minutes(2));
    };
    const auto keep = [](const fs::path& folder) {
        Support::WriteFile(folder / "GameData/keep.txt", "keep");
    };

    // The manager is destroyed at the end of the statement, which leaves its folder behind with no
    // launcher holding it.
    fs::path killed = run()->CachePath();  // its launcher is gone
    age(killed);
    auto running = run();  // its launcher still runs
    const fs::path held = running->CachePath();
    age(held);
    const fs::path justMade = run()->CachePath();  // a claim is briefly unheld while it is taken
    fs::path gameStillRuns;
    // A long-running child process stands in for a game started by the launcher.
    Platform::Process game("/bin/sleep", "60");
    {
        auto launcher = run();
        gameStillRuns = launcher->CachePath();
        game.Start();  // inherits the claim, and keeps it after its launcher has gone
    }
    age(gameStillRuns);
    // Named like a temporary cache but without a mark, and with content.
    const fs::path unmarked = fs::path(folders_->temporary_) / "abcdefgh.ijk";
    keep(unmarked);
    const fs::path otherName = fs::path(folders_->temporary_) / "not-a-cache";
    const fs::path linkTarget = scratch_ / "elsewhere";
    // These are marked and aged, but one has another name and the other lies outside the temporary
    // folder.
    for (const auto& folder : {otherName, linkTarget}) {
        keep(folder);
        Support::WriteFile(folder / LauncherFiles::CacheMarker, "");
        age(folder);
    }
    // A link named like a temporary cache, pointing at the marked folder outside. The sweep must
    // leave both the link and its target.
    const fs::path link = fs::path(folders_->temporary_) / "zzzzzzzz.zzz";
    fs::create_directory_symlink(linkTarget, link);
    // Content in each cache shows whether the sweep deleted it.
    for (const auto& folder : {killed, held, justMade, gameStillRuns}) {
        keep(folder);
    }

    run()->RemoveAbandonedTemporaryCaches();

    // Only the cache whose launcher is gone and which no game holds is deleted.
    EXPECT_FALSE(fs::exists(killed));
    for (const auto& folder : {held, justMade, gameStillRuns, unmarked, otherName, linkTarget}) {
        EXPECT_TRUE(fs::exists(folder / "GameData/keep.txt")) << folder;
    }
    EXPECT_TRUE(fs::is_symlink(link));

    // Once the game has exited, its cache is unheld and the next sweep deletes it. The cache of
    // the still-running launcher stays.
    game.KillTree();
    ASSERT_TRUE(game.WaitForExit(std::chrono::seconds(20)));
    run()->RemoveAbandonedTemporaryCaches();
    EXPECT_FALSE(fs::exists(gameStillRuns));
    EXPECT_TRUE(fs::exists(held));
}

// A launcher that could not write its mark (no free inode) left an empty folder of a temporary cache's name.
// A later run takes such a folder once no launcher can still be about to mark it, and nothing else that
// lacks a mark.
TEST_F(PackageManagerTest, EmptyTemporaryFoldersThatNeverGotTheirMarkAreDeletedWhenOld) {
    const fs::path temporary = folders_->temporary_;
    const auto age = [](const fs::path& folder) {
        fs::last_write_time(folder, fs::file_time_type::clock::now() - std::chrono::minutes(2));
    };
    struct Case {
        const char* name;
        fs::path folder;
        std::function<void(const fs::path&)> make;
        bool deleted;
    };
    // Each case says whether the sweep should delete its folder. Only an empty, old folder named
    // like a temporary cache qualifies. A link to an empty old folder does not count.
    const std::vector<Case> cases = {
        {"EmptyAndOld", temporary / "abcdefgh.ijk",
         [&](const fs::path& f) { fs::create_directory(f), age(f); }, true},
        {"EmptyAndJustMade", temporary / "bcdefghi.jkl", [](const fs::path& f) { fs::create_directory(f); },
         false},
        {"OldButNotEmpty", temporary / "cdefghij.klm",
         [&](const fs::path& f) {
             // Not empty, so it is kept although old.
             Support::WriteFile(f / "keep.txt", "keep");
             age(f);
         },
         false},
        {"EmptyOldAndOfAnotherName", temporary / "not-a-cache",
         [&](const fs::path& f) {
             fs::create_directory(f);
             age(f);
         },
         false},
        {"ALinkToAnEmptyOldFolder", temporary / "defghijk.lmn",
         [&](const fs::path& f) {
             fs::create_directory(scratch_ / "empty-elsewhere");
             age(scratch_ / "empty-elsewhere");
             fs::create_directory_symlink(scratch_ / "empty-elsewhere", f);
         },
         false},
    };
    for (const auto& c : cases) {
        c.make(c.folder);
    }
    // Only a folder of the player's own: another account's is not this launcher's leftover.
    const fs::path anotherAccounts = temporary / "efghijkl.mno";
    fs::create_directory(anotherAccounts);
    const bool chowned = ::geteuid() == 0 && ::chown(anotherAccounts.c_str(), 65534, 65534) == 0;
    age(anotherAccounts);
    auto manager = std::make_unique<PackageManager>(
        std::make_shared<MetadataHandler>(folders_, Platform::OperatingSystemFamily::Linux), folders_);
    manager->RemoveAbandonedTemporaryCaches();
    for (const auto& c : cases) {
        // symlink_status checks the entry itself, so a removed link counts as deleted even though
        // its target remains.
        EXPECT_EQ(!fs::exists(fs::symlink_status(c.folder)), c.deleted) << c.name;
    }
    // The sweep never deletes the target behind the link.
    EXPECT_TRUE(fs::is_directory(scratch_ / "empty-elsewhere"));
    EXPECT_EQ(fs::exists(anotherAccounts), chowned);
}
