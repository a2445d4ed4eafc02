// The launch sequence end to end with doubles for the UI and the services, and the real platform underneath:
// the single-instance lock, the game process (a stand-in program that records its arguments) and the watcher.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <thread>

#include "LauncherDoubles.h"
#include "Pbkdf2Count.h"
#include "ServiceDoubles.h"
#include "common/BuildPasswords.h"
#include "platform/ChangeWatcher.h"
#include "platform/NamedMutex.h"
#include "platform/Processors.h"
#include "platform/Stream.h"
#include "properties/UICulture.h"
#include "services/CatalogHints.h"
#include "services/PackageInstallError.h"
#include "support/Encoding.h"
#include "support/ProtectedFile.h"
#include "support/Scratch.h"
#include "viewmodels/MainWindowViewModel.h"

namespace Corvane::Fenwick::ViewModels {
namespace {

using LarkspurCommon::TesselManifest;
using namespace Testing;
using Support::ReadText;

// The box texts the sequence shows, compared character for character; any change of wording in the
// launcher needs the same change here.
const std::string kManifestMissing =
    "We can't find the configuration file for the app. Please re-install or re-download the game.";
const std::string kVersionMismatch = "The manifest file is for a different version of the bootstrapper.";
const std::string kAlreadyRunning = "The game is already running.";
const std::string kMissingFile = "Some files are missing. Please re-install or re-download the game.";
const std::string kCorruptFile = "Some files are corrupt. Please re-install or re-download the game.";
const std::string kGameMissing =
    "The game executable isn't present. Please re-install or re-download the game.";

// The game name is also the name of the single-instance mutex, as the tests probe
// NamedMutex(gameName). A random name per test keeps one test's lock from colliding with another's
// or with a lock held elsewhere.
std::string UniqueGameName() {
    std::random_device random;
    return "Fenwick Test Game " + std::to_string(random()) + std::to_string(random());
}

// A protected catalog listing the given files (relative to GameData) with the given digests.
void WriteCatalog(const std::filesystem::path& cacheFolder,
                  const std::vector<std::pair<std::string, std::string>>& entries,
                  const std::optional<Support::Salt>& salt = std::nullopt) {
    // Writes the catalog JSON by hand, with names and digests put in as they are, so they must not
    // contain quotes or backslashes. For example, {{"a.txt", d}} gives
    // {"catalog":[{"fileName":"a.txt","fileHash":"d"}]}.
    std::string json = "{\"catalog\":[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        json += (i ? "," : "") + std::string("{\"fileName\":\"") + entries[i].first + "\",\"fileHash\":\"" +
                entries[i].second + "\"}";
    }
    json += "]}";
    const auto path = cacheFolder / "GameData" / "FileCatalog.lkfc";
    // With a salt given, the protected file is made with that salt and a fixed IV, so a test knows
    // which salt's key the launcher will derive. Otherwise the salt is left to WriteProtectedFile.
    if (salt) {
        Support::WriteFile(path, Support::MakeProtectedFile(json, LarkspurCommon::BuildPasswords::Catalog(),
                                                            *salt, Support::Iv{7}));
    } else {
        Support::WriteProtectedFile(path, json, LarkspurCommon::BuildPasswords::Catalog());
    }
}

class LaunchSequenceTest : public testing::Test {
protected:
    void SetUp() override {
        gameName = UniqueGameName();
        // The configuration must exist in the program folder for the sequence to get past its
        // first check; removing it gives kManifestMissing. The manifest the sequence works with is
        // metadata->toLoad, set below.
        Support::WriteFile(programFolder() / "GameConfig.lkcf", "sealed");
        metadata->toLoad = MakeManifest(gameName);
        // cacheRoot is what the disk check measures, as the (cacheRoot, 600) pair later shows.
        // cacheFolder holds GameData, the folder handed to the game as --nwapp.
        metadata->cacheRoot = scratch.Path().string();
        metadata->cacheFolder = (scratch / "cache").string();
        metadata->executable = FENWICK_STANDIN_GAME;
        // The game program writes its arguments to recordFile, one per line, so whether that file
        // exists afterwards tells whether a game was started.
        recordFile = scratch / "arguments.txt";
        // While the hold variable is set, the game program keeps running until holdFile exists.
        // SetUp unsets it, so by default a started game exits straight away.
        holdFile = scratch / "release";
        ::setenv("FENWICK_STANDIN_RECORD", recordFile.c_str(), 1);
        ::unsetenv("FENWICK_STANDIN_HOLD");
        RegisterServices();
    }

    void TearDown() override {
        // Release a stand-in game that a failed test left waiting.
        Support::WriteFile(holdFile, "");
    }

    // Builds a new container from the members as they stand. The dialog service is registered as
    // the current app.dialogs object; the package manager and diagnostics come from factories. A
    // test that replaces app.dialogs or packages calls this again so the next view model sees
    // them.
    void RegisterServices(bool withDialogs = true) {
        ServiceCollection collection;
        if (withDialogs) {
            collection.AddSingleton<IDialogService>(app.dialogs);
        }
        collection.AddSingleton<IMetadataHandler>(metadata);
        collection.AddSingleton<CatalogHints>(hints);
        collection.AddSingleton<IPackageManager>(
            std::function<std::shared_ptr<IPackageManager>(ServiceContainer&)>([this](ServiceContainer&) {
                // The count shows whether the package manager was ever asked for; it stays 0 when
                // the sequence ends before needing one.
                ++packageManagersMade;
                // Sound packages: what an install leaves in the cache is what they brought.
                if (packages->landedFrom.empty()) {
                    packages->landedFrom = scratch / "cache" / "GameData";
                }
                return packages;
            }));
        collection.AddSingleton<IFileSystemDiag>(
            std::function<std::shared_ptr<IFileSystemDiag>(ServiceContainer&)>(
                [this](ServiceContainer&) { return diagnostics; }));
        // The built container replaces app.services; a case with its own FakeApplication copies it
        // over.
        app.services = collection.Build();
    }

    // Holds GameConfig.lkcf and the game files that CheckGameFiles hashes, inside the scratch
    // folder.
    std::filesystem::path programFolder() const { return scratch / "program"; }

    std::unique_ptr<MainWindowViewModel> MakeViewModel(std::vector<std::string> arguments = {}) {
        // The program name goes first, as in argv, so the arguments a test passes are only the
        // launch modes.
        arguments.insert(arguments.begin(), "fenwick");
        return std::make_unique<MainWindowViewModel>(std::make_shared<FakeAssetLoader>(), programFolder(),
                                                     std::move(arguments));
    }

    // Starts the sequence as the loaded window does and waits until it has ended.
    static void RunToEnd(MainWindowViewModel& viewModel) {
        // OnViewLoaded starts the sequence as the window does. WaitForSequence returns once the
        // sequence has ended, which with a held game is while the game still runs.
        viewModel.OnViewLoaded();
        viewModel.WaitForSequence();
    }

    // A normal start for application with sound game files and no game run before, as the window starts it;
    // waits until the launcher has ended and gives what it wrote to standard output.
    std::string StartWithGameFiles(FakeApplication& application, const std::string& name) {
        // Binds the given application to the same dialogs and services as app, so its lifetime and
        // boxes are the ones this start uses.
        app.dialogs = application.dialogs;
        RegisterServices();
        application.services = app.services;
        SetGameFiles({GameFile("package.nw", "game")});
        // Removing the record file first means its presence afterwards proves this start ran the
        // game.
        std::filesystem::remove(recordFile);
        // The hold file exists before the start, so a game started with the hold variable set does
        // not wait.
        Support::WriteFile(holdFile, "");
        auto viewModel = MakeViewModel();
        // Capturing starts before OnViewLoaded and ends after the sequence has finished, so the
        // return value is everything the launcher printed for this start.
        testing::internal::CaptureStdout();
        viewModel->OnViewLoaded();
        EXPECT_TRUE(application.lifetime.WaitForShutdown()) << name;
        viewModel->WaitForSequence();
        return testing::internal::GetCapturedStdout();
    }

    // Runs the sequence for a launch mode on this thread, as OnViewLoaded would on its own.
    std::unique_ptr<MainWindowViewModel> Run(std::vector<std::string> arguments = {}) {
        auto viewModel = MakeViewModel(std::move(arguments));
        viewModel->OnViewLoaded();
        // A run ends either with the launcher shut down or with a box shown; the test's own
        // assertions tell which.
        EXPECT_TRUE(app.lifetime.WaitForShutdown() || app.dialogs->Boxes().size() > 0);
        return viewModel;
    }

    // A game file under the program folder and its catalog-style entry.
    std::shared_ptr<TesselManifest::FileEntry> GameFile(const std::string& name, const std::string& content,
                                                        bool write = true, bool corrupt = false) {
        // write = false gives a missing file. corrupt writes the content with "!" appended while
        // the entry keeps the digest of the content itself, so the file exists but does not match.
        if (write) {
            Support::WriteFile(programFolder() / name, corrupt ? content + "!" : content);
        }
        return std::make_shared<TesselManifest::FileEntry>(name, Support::Blake3Hex(content));
    }

    void SetGameFiles(std::vector<std::shared_ptr<TesselManifest::FileEntry>> files) {
        // The game files are the manifest's bin file list, the list the sequence checks before
        // starting the game.
        metadata->toLoad->SetBinFileList(
            std::make_shared<std::vector<std::shared_ptr<TesselManifest::FileEntry>>>(std::move(files)));
    }

    FakeApplication app;
    Support::ScratchFolder scratch;
    std::string gameName;
    std::filesystem::path recordFile;
    std::filesystem::path holdFile;
    // toLoad is what the metadata handler hands the sequence as the loaded configuration;
    // loadedPaths records each path the sequence asked it to load.
    std::shared_ptr<FakeMetadataHandler> metadata = std::make_shared<FakeMetadataHandler>();
    std::shared_ptr<FakePackageManager> packages = std::make_shared<FakePackageManager>();
    std::shared_ptr<FakeFileSystemDiag> diagnostics = std::make_shared<FakeFileSystemDiag>();
    // Catalog salt hints are kept under the scratch folder; PathFor gives the hint file for a
    // program folder.
    std::shared_ptr<CatalogHints> hints = std::make_shared<CatalogHints>((scratch / "hints").string());
    // Atomic because the factory runs on whichever thread first resolves the package manager,
    // which may be the sequence's.
    std::atomic<int> packageManagersMade{0};
};

TEST_F(LaunchSequenceTest, MissingConfigurationShowsItsBoxAndShutsDownWithoutTouchingAnything) {
    std::filesystem::remove(programFolder() / "GameConfig.lkcf");
    auto viewModel = Run();
    ASSERT_EQ(app.dialogs->Boxes().size(), 1u);
    const auto box = app.dialogs->Boxes()[0];
    // One box, with Ok and the error icon, and the exit code below stays 0 even for this error.
    EXPECT_EQ(box.Content, kManifestMissing);
    EXPECT_EQ(box.Title, "Ack! An error occured.");
    EXPECT_EQ(box.Buttons, MessageBoxButtons::Ok);
    EXPECT_EQ(box.Icon, MessageBoxIcon::Error);
    EXPECT_EQ(app.lifetime.ExitCode(), 0);
    // The message and the indeterminate bar stay as they were when loading began; nothing later in
    // the sequence ran.
    EXPECT_EQ(viewModel->MessageString(), "Loading data...");
    EXPECT_TRUE(viewModel->IsStatusIndeterminate());
    // No configuration was loaded and no package manager resolved. The probe below creates the
    // game's mutex fresh, so the running lock was never taken either.
    EXPECT_TRUE(metadata->loadedPaths.empty());
    EXPECT_EQ(packageManagersMade.load(), 0);
    Platform::NamedMutex probe(gameName);
    EXPECT_FALSE(probe.AlreadyExisted());
}

TEST_F(LaunchSequenceTest, BoxTextsFollowTheSequenceThreadsCulture) {
    std::filesystem::remove(programFolder() / "GameConfig.lkcf");
    auto viewModel = MakeViewModel();
    // StartTask runs the sequence on this thread with a Greek UI culture. The box title and the
    // status message come out in Greek, so the texts follow the culture of the thread the sequence
    // runs on, not the test thread's.
    std::thread greek([&] {
        ScopedUICulture culture("el-GR");
        viewModel->StartTask();
    });
    // Joined before the checks, which rely on StartTask having run the whole sequence on that
    // thread.
    greek.join();
    ASSERT_EQ(app.dialogs->Boxes().size(), 1u);
    EXPECT_EQ(app.dialogs->Boxes()[0].Title, "Αμάν! Συνέβη σφάλμα.");
    EXPECT_EQ(viewModel->MessageString(), "Φόρτωση δεδομένων");
}

TEST_F(LaunchSequenceTest, AnotherVersionShowsItsBoxWithTheTitleAlreadyTheGameName) {
    // loadResult 1 makes the loaded configuration belong to another version, ending the sequence
    // with kVersionMismatch.
    metadata->loadResult = 1;
    std::string titleAtBox, messageAtBox;
    auto viewModel = MakeViewModel();
    // Samples title and message at the moment the box appears. By then the configuration's game
    // name is already the title, and the message reads "Initializing...".
    app.dialogs->onBox = [&](const MessageBoxSettings&) {
        titleAtBox = viewModel->WindowTitle();
        messageAtBox = viewModel->MessageString();
    };
    RunToEnd(*viewModel);
    EXPECT_EQ(app.dialogs->BoxTexts(), std::vector<std::string>{kVersionMismatch});
    EXPECT_EQ(titleAtBox, gameName);
    EXPECT_EQ(messageAtBox, "Initializing...");
    EXPECT_EQ(app.lifetime.ShutdownCount(), 1);
    EXPECT_EQ(packageManagersMade.load(), 0);
    // Exactly one configuration was loaded and no package manager made, so the version check comes
    // before any package work and, as the probe shows, before the single-instance lock.
    EXPECT_EQ(metadata->loadedPaths,
              std::vector<std::string>{(programFolder() / "GameConfig.lkcf").string()});
    Platform::NamedMutex probe(gameName);
    EXPECT_FALSE(probe.AlreadyExisted());  // no mutex was taken
}

TEST_F(LaunchSequenceTest, ABlankGameNameLeavesTheTitle) {
    // Empty, space-only and tab-only names all leave the default title. loadResult 1 ends each run
    // right after the title would have been set.
    for (const std::string name : {"", "   ", "\t"}) {
        metadata->toLoad->BootInfo()->SetGameName(name);
        metadata->loadResult = 1;
        auto viewModel = MakeViewModel();
        RunToEnd(*viewModel);
        EXPECT_EQ(viewModel->WindowTitle(), "Starting up the game...") << "[" << name << "]";
    }
}

TEST_F(LaunchSequenceTest, ASecondCopyForTheSameGameIsRefusedAndDeletesNothing) {
    // The test holds the game's lock, as a running launcher would.
    Platform::NamedMutex running(gameName);
    ASSERT_TRUE(running.IsOwned());
    // --cleanup would clear the cache, but the refusal comes first, so the package manager is
    // never called.
    auto viewModel = MakeViewModel({"--cleanup"});
    RunToEnd(*viewModel);
    EXPECT_EQ(app.dialogs->BoxTexts(), std::vector<std::string>{kAlreadyRunning});
    EXPECT_EQ(app.lifetime.ShutdownCount(), 1);
    EXPECT_TRUE(packages->Calls().empty());
}

TEST_F(LaunchSequenceTest, TheLockIsHeldUntilCloseAppAndAnEmptyNameNeverCollides) {
    auto viewModel = MakeViewModel({"--cleanup"});
    // Look at the lock from outside in each deletion: the cleanup's own, under the lock, and then the
    // temporary cache's at the end, which another launcher must not wait for.
    std::vector<bool> heldWhileDeleting;
    // Runs inside each ClearCache call. The probe sees the lock taken during the cleanup's own
    // deletion (true) and free during the temporary cache's deletion at the end (false).
    packages->effects["ClearCache"] = [&] {
        Platform::NamedMutex probe(gameName);
        heldWhileDeleting.push_back(probe.AlreadyExisted());
    };
    RunToEnd(*viewModel);
    EXPECT_EQ(heldWhileDeleting, (std::vector<bool>{true, false}));
    Platform::NamedMutex after(gameName);
    EXPECT_FALSE(after.AlreadyExisted());

    // The test holds a mutex of the empty name, yet the second run shows no box, so an empty game
    // name never leads to kAlreadyRunning.
    metadata->toLoad->BootInfo()->SetGameName(std::string());
    Platform::NamedMutex unnamed("");
    auto second = MakeViewModel({"--cleanup"});
    RunToEnd(*second);
    EXPECT_TRUE(app.dialogs->BoxTexts().empty());
}

TEST_F(LaunchSequenceTest, AFailureIsWrittenOutShownAndEndsTheLauncher) {
    // The loadFailure hook runs during the configuration load; this one throws.
    metadata->loadFailure = [] { throw std::runtime_error("Invalid password or corrupted file."); };
    auto viewModel = MakeViewModel();
    testing::internal::CaptureStdout();
    RunToEnd(*viewModel);
    const std::string output = testing::internal::GetCapturedStdout();
    // Standard output gets the exception's type and message on one line, while the box shows the
    // message alone.
    EXPECT_EQ(output, "std::runtime_error: Invalid password or corrupted file.\n");
    EXPECT_EQ(app.dialogs->BoxTexts(), std::vector<std::string>{"Invalid password or corrupted file."});
    EXPECT_EQ(app.lifetime.ShutdownCount(), 1);
}

TEST_F(LaunchSequenceTest, AConfigurationWithoutItsNestedRecordsIsAnErrorBoxNotACrash) {
    struct Case {
        std::function<void(TesselManifest&)> damage;
        std::string box;
    };
    const auto box = [](const std::string& setting) {
        return "The game file GameConfig.lkcf has no value for \"" + setting +
               "\". Please re-install or re-download the game.";
    };
    // The player services are read only by a quick load, so a normal start goes on without them.
    const std::vector<Case> cases = {
        {[](TesselManifest& m) { m.SetBootInfo(nullptr); }, box("BootInfo")},
        {[](TesselManifest& m) { m.SetBinFileList(nullptr); }, box("BinFileList")},
    };
    for (const auto& c : cases) {
        // A fresh application per case, bound to the same dialogs and services, so each case's
        // boxes and shutdowns are counted alone.
        FakeApplication application;
        app.dialogs = application.dialogs;
        RegisterServices();
        application.services = app.services;
        // A fresh manifest each case, since damage clears a record in it.
        metadata->toLoad = MakeManifest(gameName);
        SetGameFiles({});
        c.damage(*metadata->toLoad);
        auto viewModel = MakeViewModel();
        testing::internal::CaptureStdout();
        RunToEnd(*viewModel);
        // The printed error is discarded; only the box text is checked here.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(application.dialogs->BoxTexts(), std::vector<std::string>{c.box});
        EXPECT_EQ(application.lifetime.ShutdownCount(), 1);
        // Neither damaged configuration lets the game start.
        EXPECT_FALSE(std::filesystem::exists(recordFile));
    }
}

TEST_F(LaunchSequenceTest, AFileSystemFailureIsShownAsASentenceNamingItsFolder) {
    const auto missing = scratch / "no such folder";
    // Iterating a folder that does not exist throws std::filesystem::filesystem_error. --rebuild
    // calls ClearCache first, so the failure comes before anything is installed.
    packages->effects["ClearCache"] = [missing] { std::filesystem::directory_iterator{missing}; };
    auto viewModel = MakeViewModel({"--rebuild"});
    testing::internal::CaptureStdout();
    RunToEnd(*viewModel);
    const std::string output = testing::internal::GetCapturedStdout();
    // Standard output keeps the full text for whoever looks into it; the box speaks to the player.
    EXPECT_NE(output.find("filesystem_error: "), std::string::npos) << output;
    // The box turns the error into a sentence naming the folder and the system's reason, ending in
    // a full stop.
    EXPECT_EQ(app.dialogs->BoxTexts(), std::vector<std::string>{"Cannot open the folder " + missing.string() +
                                                                ": No such file or directory."});
    EXPECT_EQ(app.lifetime.ShutdownCount(), 1);
}

TEST_F(LaunchSequenceTest, WhenTheLastBoxFailsTheLauncherIsNotClosed) {
    metadata->loadFailure = [] { throw std::runtime_error("first"); };
    // The dialog service itself throws, so the error cannot be shown.
    app.dialogs->onBox = [](const MessageBoxSettings&) { throw std::runtime_error("no box"); };
    auto viewModel = MakeViewModel();
    testing::internal::CaptureStdout();
    RunToEnd(*viewModel);
    // Only the first failure is printed; the failing box adds no line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "std::runtime_error: first\n");
    // With no box shown, the launcher is not shut down either.
    EXPECT_EQ(app.lifetime.ShutdownCount(), 0);
}

TEST_F(LaunchSequenceTest, WithoutADialogServiceTheSequenceEndsSilently) {
    // With no dialog service the sequence stops before doing anything. It prints nothing, never
    // shuts down, leaves the message empty and loads no configuration.
    RegisterServices(/*withDialogs=*/false);
    auto viewModel = MakeViewModel();
    testing::internal::CaptureStdout();
    RunToEnd(*viewModel);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(app.lifetime.ShutdownCount(), 0);
    EXPECT_EQ(viewModel->MessageString(), "");
    EXPECT_TRUE(metadata->loadedPaths.empty());
}

TEST_F(LaunchSequenceTest, AMissingPackageManagerIsAnErrorBox) {
    // Only dialogs and metadata are registered, so resolving the package manager fails and the box
    // reads "Service missing".
    ServiceCollection collection;
    collection.AddSingleton<IDialogService>(app.dialogs);
    collection.AddSingleton<IMetadataHandler>(metadata);
    app.services = collection.Build();
    auto viewModel = MakeViewModel();
    testing::internal::CaptureStdout();
    RunToEnd(*viewModel);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(app.dialogs->BoxTexts(), std::vector<std::string>{"Service missing"});
    EXPECT_EQ(app.lifetime.ShutdownCount(), 1);
}

TEST_F(LaunchSequenceTest, AMissingOrCorruptGameFileShowsTheFirstProblemAndClearsTheCache) {
    struct Case {
        std::vector<std::string> kinds;  // per file: "ok", "missing", "corrupt"
        std::string box;
    };
    // The first problem in file order picks the box. Missing before corrupt gives kMissingFile,
    // corrupt before missing gives kCorruptFile, and a sound file before a corrupt one still gives
    // kCorruptFile.
    const std::vector<Case> cases = {
        {{"ok", "missing", "corrupt"}, kMissingFile},
        {{"corrupt", "missing"}, kCorruptFile},
        {{"ok", "corrupt"}, kCorruptFile},
    };
    for (const auto& c : cases) {
        std::vector<std::shared_ptr<TesselManifest::FileEntry>> files;
        // File i holds "content i". A missing kind is not written, and a corrupt kind gets "!"
        // appended.
        for (std::size_t i = 0; i < c.kinds.size(); ++i) {
            files.push_back(GameFile("bin/file" + std::to_string(i) + ".dll", "content " + std::to_string(i),
                                     c.kinds[i] != "missing", c.kinds[i] == "corrupt"));
        }
        SetGameFiles(files);
        // A fresh package manager per case, so Calls holds this case's calls only.
        packages = std::make_shared<FakePackageManager>();
        RegisterServices();
        auto viewModel = MakeViewModel();
        // Boxes pile up across cases on the shared app.dialogs; counting them first lets the check
        // find the one this case added.
        const auto boxesBefore = app.dialogs->Boxes().size();
        RunToEnd(*viewModel);
        const auto texts = app.dialogs->BoxTexts();
        ASSERT_EQ(texts.size(), boxesBefore + 1);
        EXPECT_EQ(texts.back(), c.box);
        const auto calls = packages->Calls();
        ASSERT_FALSE(calls.empty());
        // The run ends with the temporary cache cleared, and no game was started.
        EXPECT_EQ(calls.back(), "ClearCache");
        EXPECT_FALSE(std::filesystem::exists(recordFile));
        // Removes this case's game files so the next case finds only its own.
        std::filesystem::remove_all(programFolder() / "bin");
    }
}

TEST_F(LaunchSequenceTest, AMissingGameRuntimeIsReportedAndOnlyATemporaryCacheGoes) {
    // The game executable lies under a folder that does not exist.
    metadata->executable = (scratch / "nowhere" / "nw").string();
    SetGameFiles({GameFile("package.nw", "game")});
    // Run once with a temporary cache and once with a configured one. The box is the same, but
    // only the temporary cache is cleared.
    for (const bool temporary : {true, false}) {
        FakeApplication application;
        packages = std::make_shared<FakePackageManager>();
        app.dialogs = application.dialogs;
        RegisterServices();
        application.services = app.services;
        metadata->toLoad->Config()->SetUseTemporaryCache(temporary);
        auto viewModel = MakeViewModel();
        RunToEnd(*viewModel);
        EXPECT_EQ(application.dialogs->BoxTexts(), std::vector<std::string>{kGameMissing});
        EXPECT_EQ(viewModel->MessageString(), "Initializing...");
        const auto calls = packages->Calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "ClearCache"), temporary ? 1 : 0) << temporary;
        EXPECT_EQ(application.lifetime.ShutdownCount(), 1);
    }
}

TEST_F(LaunchSequenceTest, ASuccessfulStartRunsTheGameHidesTheWindowAndClosesWhenTheGameExits) {
    ::setenv("FENWICK_STANDIN_HOLD", holdFile.c_str(), 1);
    // Quoted words make one argument: the record below expects "--extra" and "two words" on lines
    // of their own.
    metadata->toLoad->BootInfo()->SetExtraArgs(std::string("--extra \"two words\""));
    SetGameFiles({GameFile("package.nw", "game")});
    // InstallRequired makes the start install the packages and write their list before the game
    // runs.
    packages->status = PackageStatus::InstallRequired;
    // The game may be started again while its temporary cache is being deleted.
    std::optional<bool> heldWhileDeleting;
    // Probes the lock at the moment the temporary cache is deleted, which happens only after the
    // game has exited.
    packages->effects["ClearCache"] = [&] {
        heldWhileDeleting = Platform::NamedMutex(gameName).AlreadyExisted();
    };
    auto viewModel = MakeViewModel();
    RunToEnd(*viewModel);

    // The sequence has ended with the game running and the window hidden.
    EXPECT_FALSE(viewModel->IsWindowVisible());
    EXPECT_EQ(app.lifetime.ShutdownCount(), 0);
    ASSERT_TRUE(viewModel->GameStartInfo().has_value());
    EXPECT_EQ(viewModel->GameStartInfo()->FileName, FENWICK_STANDIN_GAME);
    // Status, install and list write. There is no ClearCache yet, because the game is still
    // running.
    EXPECT_EQ(packages->Calls(), (std::vector<std::string>{"CheckPackageStatus", "InstallPackages",
                                                           "WriteInstalledPackageList"}));
    ASSERT_EQ(diagnostics->checks.size(), 1u);
    // One disk check, of the cache root, asking for 600; the disk boxes elsewhere speak of 600 MB.
    EXPECT_EQ(diagnostics->checks[0], std::make_pair(metadata->cacheRoot, std::int64_t{600}));

    // Releases the held game; its exit is what shuts the launcher down.
    Support::WriteFile(holdFile, "");
    ASSERT_TRUE(app.lifetime.WaitForShutdown());
    EXPECT_EQ(app.lifetime.ExitCode(), 0);
    // The temporary cache is deleted once the game has gone.
    EXPECT_EQ(packages->Calls().back(), "ClearCache");
    // The lock was already given up when the temporary cache was deleted, so another launcher
    // could start the game meanwhile.
    EXPECT_EQ(heldWhileDeleting, std::optional<bool>(false));

    const std::string arguments = ReadText(recordFile);
    // One argument per line in the record; --nwapp points at the cache's GameData folder.
    EXPECT_NE(arguments.find("--nwapp=" + metadata->cacheFolder + "/GameData\n"), std::string::npos)
        << arguments;
    EXPECT_NE(arguments.find("--extra\ntwo words\n"), std::string::npos) << arguments;
    EXPECT_TRUE(app.dialogs->Boxes().empty());
}

TEST_F(LaunchSequenceTest, TheExitHandlerClosesEvenWhenTheCacheCannotBeDeleted) {
    // No game files, so nothing is checked, and the game exits at once since nothing holds it.
    SetGameFiles({});
    // Deleting the temporary cache after the game fails. The launcher must still shut down, and
    // the failure's message goes to standard output.
    packages->effects["ClearCache"] = [] { throw std::runtime_error("file in use"); };
    auto viewModel = MakeViewModel();
    testing::internal::CaptureStdout();
    RunToEnd(*viewModel);
    ASSERT_TRUE(app.lifetime.WaitForShutdown());
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("file in use"), std::string::npos);
}

TEST_F(LaunchSequenceTest, AConfiguredCacheIsKeptWhenTheGameExits) {
    metadata->toLoad->Config()->SetUseTemporaryCache(false);
    SetGameFiles({});
    auto viewModel = MakeViewModel();
    RunToEnd(*viewModel);
    ASSERT_TRUE(app.lifetime.WaitForShutdown());
    // With a configured cache the exit deletes nothing; the status check is the only call.
    EXPECT_EQ(packages->Calls(), std::vector<std::string>{"CheckPackageStatus"});
}

TEST_F(LaunchSequenceTest, AFatalDiskCheckStopsTheGameFromStarting) {
    // For both fatal results the launcher shuts down once, with no game, the window still shown
    // and no install attempted.
    for (auto fatal : {DiskCheckResult::NotEnoughSpace, DiskCheckResult::DriveNotFound}) {
        diagnostics->result = fatal;
        packages->status = PackageStatus::InstallRequired;
        SetGameFiles({GameFile("package.nw", "game")});
        FakeApplication application;  // a fresh lifetime for each case
        application.services = app.services;
        auto viewModel = MakeViewModel();
        RunToEnd(*viewModel);
        EXPECT_EQ(application.lifetime.ShutdownCount(), 1);
        EXPECT_FALSE(viewModel->GameStartInfo().has_value());
        EXPECT_TRUE(viewModel->IsWindowVisible());
        EXPECT_FALSE(std::filesystem::exists(recordFile));
        const auto calls = packages->Calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "InstallPackages"), 0);
        // A fresh dialog service for the next case, registered with the rest.
        app.dialogs = std::make_shared<FakeDialogService>();
        RegisterServices();
    }
}

TEST_F(LaunchSequenceTest, DiskCheckBoxesNameTheMeasuredMountPointAndAccessIsOnlyAWarning) {
    struct Case {
        DiskCheckResult result;
        std::string box;
        bool installs;
    };
    // A cache root on a file system of its own, given with a trailing separator as the temporary folder is:
    // the boxes name that file system's mount point, and no separator stands before the full stop.
    metadata->cacheRoot = "/proc/self/";
    // DriveNotFound and NotEnoughSpace name /proc, the mount point holding the root. AccessDenied
    // names /proc/self, the root itself with its trailing separator dropped. Only Ok and
    // AccessDenied go on to update the packages and write their list.
    const std::vector<Case> cases = {
        {DiskCheckResult::Ok, "", true},
        {DiskCheckResult::DriveNotFound, "Drive /proc not found.", false},
        {DiskCheckResult::AccessDenied, "You do not have permission to write to /proc/self.", true},
        {DiskCheckResult::NotEnoughSpace, "You must have at least 600 MB free space on /proc.", false},
    };
    for (const auto& c : cases) {
        FakeApplication application;
        packages = std::make_shared<FakePackageManager>();
        // UpdateRequired under --prebuild makes UpdateFromPackages the install step counted below.
        packages->status = PackageStatus::UpdateRequired;
        diagnostics->result = c.result;
        app.dialogs = application.dialogs;
        RegisterServices();
        application.services = app.services;
        auto viewModel = MakeViewModel({"--prebuild"});
        RunToEnd(*viewModel);
        const auto texts = application.dialogs->BoxTexts();
        EXPECT_EQ(texts, c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
        const auto calls = packages->Calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "UpdateFromPackages"), c.installs ? 1 : 0);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "WriteInstalledPackageList"), c.installs ? 1 : 0);
        EXPECT_EQ(application.lifetime.ShutdownCount(), 1);  // a second CloseApp changes nothing
    }
}

TEST_F(LaunchSequenceTest, MaintenanceModesDoTheirWorkAndClose) {
    struct Case {
        std::string argument;
        PackageStatus status;
        bool verify;
        std::vector<std::string> calls;
        std::string message;
    };
    const std::vector<Case> cases = {
        // With the temporary cache (the default) each mode's own fresh cache goes when it closes.
        {"--cleanup", PackageStatus::UpToDate, false, {"ClearCache", "ClearCache"}, "Initializing..."},
        {"--rebuild",
         PackageStatus::UpToDate,
         false,
         {"ClearCache", "LoadInstalledPackageManifest", "InstallPackages", "WriteInstalledPackageList",
          "ClearCache"},
         "Rebuilding cache..."},
        {"--prebuild",
         PackageStatus::UpToDate,
         false,
         {"CheckPackageStatus", "ClearCache"},
         "Checking for updates..."},
        {"--prebuild",
         PackageStatus::InstallRequired,
         true,
         {"CheckPackageStatus", "InstallPackages", "WriteInstalledPackageList", "ClearCache"},
         "Checking for updates..."},
    };
    for (const auto& c : cases) {
        FakeApplication application;
        packages = std::make_shared<FakePackageManager>();
        packages->status = c.status;
        // The install writes a.txt and a catalog listing it with its digest, so a verified check
        // of what landed passes and no rebuild follows.
        packages->effects["InstallPackages"] = [&] {
            Support::WriteFile(scratch / "cache" / "GameData" / "a.txt", "alpha");
            WriteCatalog(scratch / "cache", {{"a.txt", Support::Blake3Hex("alpha")}});
        };
        // verify turns on the check of the cache against its catalog; only the last case reaches
        // it, after installing.
        metadata->verify = c.verify;
        app.dialogs = application.dialogs;
        RegisterServices();
        application.services = app.services;
        SetGameFiles({GameFile("package.nw", "game", /*write=*/false)});  // never checked in these modes
        auto viewModel = MakeViewModel({c.argument});
        RunToEnd(*viewModel);
        // The calls must match in full and in order.
        EXPECT_EQ(packages->Calls(), c.calls) << c.argument;
        EXPECT_EQ(viewModel->MessageString(), c.message) << c.argument;
        EXPECT_TRUE(application.dialogs->Boxes().empty()) << c.argument;
        EXPECT_EQ(application.lifetime.ShutdownCount(), 1) << c.argument;
        EXPECT_FALSE(std::filesystem::exists(recordFile));
    }
}

TEST_F(LaunchSequenceTest, PrebuildChecksAnUpToDateCacheAndRebuildsItWhenAFileIsMissing) {
    metadata->verify = true;
    const auto cache = scratch / "cache";
    // The cache holds a.txt, but the catalog also lists sub/b.txt, which is absent. So the check
    // of the up-to-date cache finds a missing file and asks for a rebuild.
    Support::WriteFile(cache / "GameData" / "a.txt", "alpha");
    WriteCatalog(cache, {{"a.txt", Support::Blake3Hex("alpha")}, {"sub/b.txt", Support::Blake3Hex("beta")}});
    // The rebuild's install brings both files and the catalog, so the rebuilt cache passes.
    packages->effects["InstallPackages"] = [&] {
        Support::WriteFile(cache / "GameData" / "a.txt", "alpha");
        Support::WriteFile(cache / "GameData" / "sub" / "b.txt", "beta");
        WriteCatalog(cache,
                     {{"a.txt", Support::Blake3Hex("alpha")}, {"sub/b.txt", Support::Blake3Hex("beta")}});
    };
    auto viewModel = MakeViewModel({"--prebuild"});
    RunToEnd(*viewModel);
    // Status check, then the rebuild (clear, load the installed-package manifest, install, write
    // the list), then the temporary cache cleared at the end.
    EXPECT_EQ(packages->Calls(),
              (std::vector<std::string>{"CheckPackageStatus", "ClearCache", "LoadInstalledPackageManifest",
                                        "InstallPackages", "WriteInstalledPackageList", "ClearCache"}));
    EXPECT_EQ(viewModel->MessageString(), "Rebuilding cache...");
    EXPECT_EQ(app.lifetime.ShutdownCount(), 1);
}

// A cache without its catalog has nothing to be checked against, wherever the catalog is wanted: the check
// of an up-to-date cache, the check of what an install landed, the watch. The packages bring the catalog, so
// a rebuild would only end the same way: one box names the catalog, no rebuild, no game.
TEST_F(LaunchSequenceTest, ACacheWithoutItsCatalogIsShownOnceWithoutARebuild) {
    struct Case {
        const char* name;
        PackageStatus status;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"UpToDate", PackageStatus::UpToDate, {"CheckPackageStatus", "ClearCache"}},
        // The install is whole: its list is kept, so the next start shows the box at once.
        {"Installed",
         PackageStatus::InstallRequired,
         {"CheckPackageStatus", "InstallPackages", "WriteInstalledPackageList", "ClearCache"}},
    };
    for (const auto& c : cases) {
        FakeApplication application;
        packages = std::make_shared<FakePackageManager>();
        packages->status = c.status;
        metadata->verify = true;
        const auto cache = scratch / "cache";
        // Each case starts from a cache with a.txt but no catalog; the install in the second case
        // writes nothing.
        std::filesystem::remove_all(cache);
        Support::WriteFile(cache / "GameData" / "a.txt", "alpha");
        const auto output = StartWithGameFiles(application, c.name);
        // The box names the catalog file and the GameData folder where it was looked for.
        const std::string box = "The game's file catalog FileCatalog.lkfc is missing from \"" +
                                (cache / "GameData").string() +
                                "\". Please re-install or re-download the game.";
        // Logged with the CachePrep prefix and the error's type, and shown once; the calls checked
        // below contain no rebuild.
        EXPECT_EQ(output, "CachePrep error: Corvane::Fenwick::CatalogMissingError: " + box + "\n") << c.name;
        EXPECT_EQ(application.dialogs->BoxTexts(), std::vector<std::string>{box}) << c.name;
        EXPECT_EQ(packages->Calls(), c.calls) << c.name;
        EXPECT_FALSE(std::filesystem::exists(recordFile)) << c.name << ": the game started";
    }
}

// An update can fail where an install would not (a file that became a folder, or the other way round), and
// would fail at every start. A cache bearing the launcher's mark is rebuilt instead, without a box; only a
// rebuild that fails too is shown. A cache without the mark is left to the player, as before. A package that
// cannot be read (missing, damaged, under another key) would fail a rebuild just the same and cost the player
// the cache of every other package: no rebuild, a box, cache and list as they were.
TEST_F(LaunchSequenceTest, OnlyAnUpdateFailedOnTheCachesShapeFallsBackToARebuild) {
    struct Case {
        const char* name;
        PackageFailureReason reason;
        bool marked;
        bool rebuildFails;
        bool rebuilds;
        std::vector<std::string> boxes;
    };
    // The cause, as text, that the update's error wraps for a cache-shape failure.
    const std::string shape = "A file stands where a folder is needed at /cache/GameData/img.";
    const std::string updateShape = "The game data package \"/game/base.tpk\" could not be updated: " + shape;
    const std::string missing =
        "The game data package \"/game/base.tpk\" could not be updated: the file does not exist.";
    const std::string damaged = "The package's contents are damaged: they are not valid package data.";
    const std::string rebuildReason = "The game data package \"/game/base.tpk\" could not be installed.";
    // A shape failure on a marked cache rebuilds without a box, and the game starts. If that
    // rebuild fails too, its own message is the box. An unmarked cache shows the update's text. A
    // missing or damaged package shows its text and is never rebuilt.
    const std::vector<Case> cases = {
        {"ShapeMarked", PackageFailureReason::CacheShape, true, false, true, {}},
        {"ShapeMarkedRebuildFails", PackageFailureReason::CacheShape, true, true, true, {rebuildReason}},
        {"ShapeNotMarked", PackageFailureReason::CacheShape, false, false, false, {updateShape}},
        {"PackageMissing", PackageFailureReason::FileMissing, true, false, false, {missing}},
        {"PackageDamaged",
         PackageFailureReason::Other,
         true,
         false,
         false,
         {"The game data package \"/game/base.tpk\" could not be updated: " + damaged}},
    };
    for (const auto& c : cases) {
        FakeApplication application;
        packages = std::make_shared<FakePackageManager>();
        packages->status = PackageStatus::UpdateRequired;
        // hasCacheMark tells whether the cache bears the launcher's mark, the condition for a
        // rebuild.
        packages->hasCacheMark = c.marked;
        // A cache that persists, so that nothing deletes it at the end of the run.
        metadata->toLoad->Config()->SetUseTemporaryCache(false);
        packages->effects["UpdateFromPackages"] = [&] {
            // The error's text joins the package path and the cause, picked by the case's reason.
            const std::string what = c.reason == PackageFailureReason::CacheShape    ? updateShape
                                     : c.reason == PackageFailureReason::FileMissing ? missing
                                                                                     : damaged;
            // Made while its cause is handled, as the package manager makes it.
            try {
                throw std::runtime_error(c.reason == PackageFailureReason::CacheShape ? shape : damaged);
            } catch (const std::exception&) {
                throw PackageInstallError(what, "/game/base.tpk", true, c.reason, {});
            }
        };
        if (c.rebuildFails) {
            // The rebuild's install throws, so the box shows this message instead of the update's.
            packages->effects["InstallPackages"] = [&] { throw std::runtime_error(rebuildReason); };
        }
        const auto output = StartWithGameFiles(application, c.name);
        EXPECT_EQ(application.dialogs->BoxTexts(), c.boxes) << c.name;
        // The game started exactly when no box was shown.
        EXPECT_EQ(std::filesystem::exists(recordFile), c.boxes.empty()) << c.name << ": the game started";
        const auto calls = packages->Calls();
        const std::vector<std::string> rebuild = {"ClearCache", "LoadInstalledPackageManifest",
                                                  "InstallPackages"};
        // A rebuild shows as these three calls in a row.
        EXPECT_EQ(std::search(calls.begin(), calls.end(), rebuild.begin(), rebuild.end()) != calls.end(),
                  c.rebuilds)
            << c.name;
        if (!c.rebuilds) {
            // The cache and its list stay as they were: the other packages' data is kept.
            EXPECT_EQ(std::count(calls.begin(), calls.end(), "ClearCache"), 0) << c.name;
            EXPECT_EQ(std::count(calls.begin(), calls.end(), "WriteInstalledPackageList"), 0) << c.name;
        }
        if (c.rebuilds) {
            // A rebuild is logged with its reason, although no box is shown.
            EXPECT_NE(output.find("The game's data could not be updated, so its cache is rebuilt: "),
                      std::string::npos)
                << output;
        }
    }
}

TEST_F(LaunchSequenceTest, PrebuildFailuresReachTheErrorBox) {
    packages->status = PackageStatus::InstallRequired;
    packages->effects["InstallPackages"] = [] { throw std::runtime_error("disk full"); };
    auto viewModel = MakeViewModel({"--prebuild"});
    testing::internal::CaptureStdout();
    RunToEnd(*viewModel);
    // In a launch mode the failure is printed as the error's type and message, without the
    // CachePrep prefix a normal start uses.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "std::runtime_error: disk full\n");
    EXPECT_EQ(app.dialogs->BoxTexts(), std::vector<std::string>{"disk full"});
}

// A cache that could not be prepared would start the game on missing or unchecked files: the failure is
// logged as before, and then shown, and the game does not start. With verification on, the player reads the
// install's reason, not the catalog's "Manifest file not found" that would follow from it.
TEST_F(LaunchSequenceTest, AFailedCachePreparationIsShownAndNoGameStarts) {
    struct Case {
        const char* name;
        PackageStatus status;
        const char* failing;
        bool verify;
    };
    // Each step of preparing the cache that can fail: the install with and without verification,
    // an update, the list write, and the status check itself.
    const std::vector<Case> cases = {
        {"Install", PackageStatus::InstallRequired, "InstallPackages", false},
        {"InstallVerified", PackageStatus::InstallRequired, "InstallPackages", true},
        {"Update", PackageStatus::UpdateRequired, "UpdateFromPackages", true},
        {"ListWrite", PackageStatus::InstallRequired, "WriteInstalledPackageList", false},
        {"Status", PackageStatus::UpToDate, "CheckPackageStatus", false},
    };
    const std::string reason =
        "The game data package \"/game/base.tpk\" could not be installed: the file does "
        "not exist.";
    for (const auto& c : cases) {
        FakeApplication application;
        packages = std::make_shared<FakePackageManager>();
        packages->status = c.status;
        // The failing step throws the same reason every time, so the box must show it whichever
        // step failed.
        packages->effects[c.failing] = [&] { throw std::runtime_error(reason); };
        metadata->verify = c.verify;
        app.dialogs = application.dialogs;
        RegisterServices();
        application.services = app.services;
        SetGameFiles({GameFile("package.nw", "game")});
        auto viewModel = MakeViewModel();
        testing::internal::CaptureStdout();
        RunToEnd(*viewModel);
        // Printed with the CachePrep prefix and shown as the box text alone. No game starts, the
        // temporary cache is cleared, and the launcher shuts down once.
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "CachePrep error: std::runtime_error: " + reason + "\n")
            << c.name;
        EXPECT_EQ(application.dialogs->BoxTexts(), std::vector<std::string>{reason}) << c.name;
        EXPECT_FALSE(viewModel->GameStartInfo().has_value()) << c.name;
        EXPECT_FALSE(std::filesystem::exists(recordFile)) << c.name;
        EXPECT_EQ(packages->Calls().back(), "ClearCache") << c.name << ": the temporary cache goes";
        EXPECT_EQ(application.lifetime.ShutdownCount(), 1) << c.name;
    }
}

// Whatever ends the run before the game runs, the temporary cache this run made is deleted; one launcher
// that finds the game running already touches no cache.
TEST_F(LaunchSequenceTest, ATemporaryCacheGoesOnEveryEndWithoutAGame) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::function<void()> arrange;
        bool deleted;
    };
    const auto notExecutable = scratch / "not-executable";
    // A file the test does not mark executable, so starting it as the game fails although the file
    // exists.
    Support::WriteFile(notExecutable, "#!/bin/sh\n");
    const std::vector<Case> cases = {
        {"MissingGameFile", {}, [&] { SetGameFiles({GameFile("gone.dll", "x", /*write=*/false)}); }, true},
        {"ProcessStartFails", {}, [&] { metadata->executable = notExecutable.string(); }, true},
        {"BoxFails",
         {},
         [&] {
             // No executable, and a box that cannot be shown; the end path must still clear the
             // cache.
             metadata->executable = (scratch / "nowhere").string();
             app.dialogs->onBox = [](const MessageBoxSettings&) { throw std::runtime_error("no box"); };
         },
         true},
        {"Rebuild", {"--rebuild"}, [] {}, true},
        {"AlreadyRunning", {}, [] {}, false},
    };
    for (const auto& c : cases) {
        FakeApplication application;
        packages = std::make_shared<FakePackageManager>();
        packages->status = PackageStatus::InstallRequired;
        // Reset each case, since ProcessStartFails and BoxFails change it.
        metadata->executable = FENWICK_STANDIN_GAME;
        app.dialogs = application.dialogs;
        RegisterServices();
        application.services = app.services;
        SetGameFiles({});
        c.arrange();
        std::optional<Platform::NamedMutex> running;
        // The test holds the lock for this case only, so the launcher finds the game running.
        if (std::string(c.name) == "AlreadyRunning") {
            running.emplace(gameName);
        }
        auto viewModel = MakeViewModel(c.arguments);
        testing::internal::CaptureStdout();
        RunToEnd(*viewModel);
        viewModel->OnClosed();  // the program does this once the UI loop has ended
        testing::internal::GetCapturedStdout();
        const auto calls = packages->Calls();
        // The last call is ClearCache in every case but AlreadyRunning, where the launcher touched
        // no cache and its calls may be empty.
        EXPECT_EQ(!calls.empty() && calls.back() == "ClearCache", c.deleted) << c.name;
        EXPECT_FALSE(std::filesystem::exists(recordFile)) << c.name;
        // Releases the lock before the next case.
        running.reset();
    }
}

// The player closes the window while the packages install: the install stops, no game starts, and the
// temporary cache goes.
TEST_F(LaunchSequenceTest, ClosingTheWindowDuringTheInstallStopsItAndDeletesTheCache) {
    packages->status = PackageStatus::InstallRequired;
    std::promise<void> installing;
    std::promise<void> cancelled;
    auto cancelledSignal = cancelled.get_future().share();
    // The install signals that it has begun, then waits for Cancel for at most kGenerousTimeout
    // and ends as a cancelled operation.
    packages->effects["InstallPackages"] = [&] {
        installing.set_value();
        cancelledSignal.wait_for(kGenerousTimeout);
        throw Platform::OperationCanceledError();
    };
    packages->effects["Cancel"] = [&] { cancelled.set_value(); };
    SetGameFiles({GameFile("package.nw", "game")});
    auto viewModel = MakeViewModel();
    testing::internal::CaptureStdout();
    viewModel->OnViewLoaded();
    // The window is closed only once the install is under way.
    installing.get_future().wait();
    // The checks follow without waiting for the sequence, so OnClosed returns only after the
    // cancelled sequence has deleted the cache.
    viewModel->OnClosed();
    testing::internal::GetCapturedStdout();
    const auto calls = packages->Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Cancel"), calls.end());
    EXPECT_EQ(calls.back(), "ClearCache");
    EXPECT_FALSE(viewModel->GameStartInfo().has_value());
    EXPECT_FALSE(std::filesystem::exists(recordFile));
    // A cancelled install behind a closed window shows no box.
    EXPECT_TRUE(app.dialogs->Boxes().empty()) << "no box behind a closed window";
}

// On a first launch the catalog's key is derived as soon as the install has written the catalog, beside
// the rest of the install; the watcher's read of the catalog then derives nothing more.
TEST_F(LaunchSequenceTest, TheCatalogKeyIsDerivedWhileTheInstallGoesOn) {
    using namespace std::chrono_literals;
    metadata->verify = true;
    packages->status = PackageStatus::InstallRequired;
    const auto cache = scratch / "cache";
    int before = 0;
    bool derivedDuringInstall = false;
    packages->effects["InstallPackages"] = [&] {
        Support::WriteFile(cache / "GameData" / "a.txt", "alpha");
        WriteCatalog(cache, {{"a.txt", Support::Blake3Hex("alpha")}});
        // Counts key derivations with the protected file's iteration count, taken once the catalog
        // exists.
        before = ::Testing::Pbkdf2Runs(Support::ProtectedFileIterations);
        // fileInstalled is the callback the view model hands the package manager; the install
        // reports each file it lands through it.
        ASSERT_TRUE(packages->fileInstalled);
        packages->fileInstalled("a.txt");
        // Reporting the catalog file is what starts its key derivation.
        packages->fileInstalled("FileCatalog.lkfc");
        // The install goes on until the derivation has started, or for long enough to show it does not.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // Waits up to 20 s, while the install still runs, for a derivation to begin.
        while (::Testing::Pbkdf2Runs(Support::ProtectedFileIterations) == before &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        derivedDuringInstall = ::Testing::Pbkdf2Runs(Support::ProtectedFileIterations) > before;
    };
    SetGameFiles({});
    auto viewModel = MakeViewModel();
    RunToEnd(*viewModel);
    ASSERT_TRUE(app.lifetime.WaitForShutdown());  // the game ran and exited
    ASSERT_NE(viewModel->CacheCatalog(), nullptr);
    EXPECT_EQ(viewModel->CacheCatalog()->Catalog()->size(), 1u);
    EXPECT_TRUE(derivedDuringInstall);
    // One derivation in all since the catalog was written. The catalog read at the check used the
    // key derived ahead instead of deriving its own.
    EXPECT_EQ(::Testing::Pbkdf2Runs(Support::ProtectedFileIterations) - before, 1)
        << "the read used the key derived ahead";
}

// A launch remembers the salt of the catalog it read, and the next one derives that catalog's key while the
// configuration is read. Whatever else stands where the hint belongs is no hint: it changes nothing the
// player sees, never holds the launch up, is never followed elsewhere, and costs at most one derivation.
TEST_F(LaunchSequenceTest, TheRememberedCatalogKeyIsDerivedBesideTheConfiguration) {
    using namespace std::chrono_literals;
    namespace fs = std::filesystem;
    // Without a second processor there is nothing to gain, and no derivation starts ahead.
    const bool ahead = Platform::UsableProcessorCount() > 1;
    metadata->verify = true;
    metadata->toLoad->Config()->SetUseTemporaryCache(false);  // the catalog stays from one case to the next
    // A fixed salt for the catalog, so the hint written at the end of each case can be compared
    // with saltHex.
    const Support::Salt salt = {0x11, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0x99};
    // The text the launcher is expected to write as the hint for this salt: lowercase hex digits
    // and no line end.
    const std::string saltHex = "1102030405060708090a0b0c0d0e0f99";
    const auto cache = scratch / "cache";
    Support::WriteFile(cache / "GameData" / "a.txt", "alpha");
    // The catalog is made with that salt, so only a hint naming it can give a key the catalog read
    // can use.
    WriteCatalog(cache, {{"a.txt", Support::Blake3Hex("alpha")}}, salt);
    // Where the launcher keeps its hint for this program folder.
    const fs::path hint = hints->PathFor(programFolder().string());
    const fs::path elsewhere = scratch / "elsewhere";
    SetGameFiles({});

    enum class Kind { None, Text, Fifo, Folder, LinkToThisSalt };
    struct Case {
        const char* name;
        Kind kind;
        std::string text;
        bool derivedAhead;
        int derivations;
        bool hintRewritten;
    };
    std::string upper = saltHex;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return std::toupper(c); });
    // Only this catalog's salt, spelled exactly as saltHex, gives a useful key ahead. Another
    // well-formed salt is derived ahead too, but the read cannot use that key and derives again,
    // hence two. Malformed texts, a FIFO, a folder and a link derive nothing ahead. Every case but
    // the folder ends with the hint rewritten as a regular file holding saltHex.
    const Case cases[] = {
        {"nothing remembered", Kind::None, "", false, 1, true},
        {"this catalog's salt", Kind::Text, saltHex, ahead, 1, true},
        {"another salt", Kind::Text, "00" + saltHex.substr(2), ahead, ahead ? 2 : 1, true},
        {"empty", Kind::Text, "", false, 1, true},
        {"one digit short", Kind::Text, saltHex.substr(1), false, 1, true},
        {"a line end after it", Kind::Text, saltHex + "\n", false, 1, true},
        {"capital digits", Kind::Text, upper, false, 1, true},
        {"not hexadecimal", Kind::Text, "zz" + saltHex.substr(2), false, 1, true},
        {"huge", Kind::Text, std::string(1 << 20, 'a'), false, 1, true},
        {"a FIFO without a writer", Kind::Fifo, "", false, 1, true},
        {"a folder", Kind::Folder, "", false, 1, false},
        {"a link to this catalog's salt", Kind::LinkToThisSalt, saltHex, false, 1, true},
    };
    for (const auto& c : cases) {
        // Clears whatever the previous case left at the hint and at the link's target.
        fs::remove_all(hint);
        fs::remove_all(elsewhere);
        fs::create_directories(hint.parent_path());
        switch (c.kind) {
            case Kind::None:
                break;
            case Kind::Text:
                Support::WriteFile(hint, c.text);
                break;
            case Kind::Fifo:
                // A FIFO with no writer: opening it for reading would block, so the launcher must
                // not read it.
                ASSERT_EQ(::mkfifo(hint.c_str(), 0600), 0);
                break;
            case Kind::Folder:
                fs::create_directories(hint);
                break;
            case Kind::LinkToThisSalt:
                Support::WriteFile(elsewhere, c.text);
                // The hint is a link to a file holding the right text; the launcher does not
                // follow it.
                fs::create_symlink(elsewhere, hint);
                break;
        }
        const int before = ::Testing::Pbkdf2Runs(Support::ProtectedFileIterations);
        bool derivedDuringLoad = false;
        // loadFailure serves here as a hook during the configuration load and returns normally. It
        // waits up to 20 s for a derivation when one is expected ahead. Otherwise the deadline is
        // now and it looks only once, so the load is never held up.
        metadata->loadFailure = [&] {
            const auto deadline = std::chrono::steady_clock::now() + (c.derivedAhead ? 20s : 0s);
            while (::Testing::Pbkdf2Runs(Support::ProtectedFileIterations) == before &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(1ms);
            }
            derivedDuringLoad = ::Testing::Pbkdf2Runs(Support::ProtectedFileIterations) > before;
        };
        FakeApplication application;
        application.services = app.services;
        auto viewModel = MakeViewModel();
        RunToEnd(*viewModel);
        ASSERT_TRUE(application.lifetime.WaitForShutdown()) << c.name;  // the game ran and exited
        EXPECT_TRUE(application.dialogs->Boxes().empty()) << c.name;
        ASSERT_NE(viewModel->CacheCatalog(), nullptr) << c.name;
        EXPECT_EQ(viewModel->CacheCatalog()->Catalog()->size(), 1u) << c.name;
        viewModel.reset();  // every derivation started has ended
        EXPECT_EQ(derivedDuringLoad, c.derivedAhead) << c.name;
        EXPECT_EQ(::Testing::Pbkdf2Runs(Support::ProtectedFileIterations) - before, c.derivations) << c.name;
        if (c.hintRewritten) {
            // Only a regular file is read here: a FIFO left in place would hold the test up.
            ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(hint))) << c.name;
            EXPECT_EQ(ReadText(hint), saltHex) << c.name;
        } else {
            // A folder at the hint's place is left as it is.
            EXPECT_TRUE(fs::is_directory(hint)) << c.name;
        }
        if (c.kind == Kind::LinkToThisSalt) {
            // The link's target still holds its text after the hint was replaced by a regular
            // file.
            EXPECT_EQ(ReadText(elsewhere), c.text) << "written through the link";
        }
    }
    metadata->loadFailure = nullptr;
}

TEST_F(LaunchSequenceTest, TheWatcherEndsTheGameWhenACacheFileNoLongerMatches) {
    ::setenv("FENWICK_STANDIN_HOLD", holdFile.c_str(), 1);
    // With verification on, the catalog is loaded before the watch starts, and the watch judges
    // each read against it.
    metadata->verify = true;
    SetGameFiles({});
    namespace fs = std::filesystem;
    struct Case {
        std::string name;
        std::function<void(const fs::path& file)> alter;
        std::string read{};  // relative to the cache folder; empty: the altered file
        bool tamper = true;
    };
    const std::vector<Case> cases = {
        {"one byte changed",
         [](const fs::path& file) {
             // Overwrites the byte at offset 2 in place, keeping the length.
             std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
             out.seekp(2);
             out.put('P');
         }},
        {"replaced by a rename",
         [](const fs::path& file) {
             // A file with other bytes is renamed over a.txt.
             Support::WriteFile(file.parent_path() / "other.txt", "alpha!");
             fs::rename(file.parent_path() / "other.txt", file);
         }},
        {"truncated", [](const fs::path& file) { fs::resize_file(file, 3); }},
        {"emptied", [](const fs::path& file) { fs::resize_file(file, 0); }},
        {"replaced by a link",
         [this](const fs::path& file) {
             Support::WriteFile(scratch / "elsewhere.txt", "not alpha");
             fs::remove(file);
             // a.txt becomes a hard link to a file with other content. That makes it a regular
             // file, judged by its bytes.
             fs::create_hard_link(scratch / "elsewhere.txt", file);
         }},
        // Ends the game without being a finding of a changed file.
        {"a catalog file laid directly in the cache folder",
         [](const fs::path& file) {
             // Three levels up from GameData/data/a.txt is the cache folder.
             Support::WriteFile(file.parent_path().parent_path().parent_path() / ".FileCatalog.lkfc", "x");
         },
         ".FileCatalog.lkfc", false},
    };
    for (const auto& c : cases) {
        const auto cache = scratch / "cache";
        // Each case starts from a fresh cache holding two sound files and their catalog.
        fs::remove_all(cache);
        Support::WriteFile(cache / "GameData" / "data" / "a.txt", "alpha");
        Support::WriteFile(cache / "GameData" / "b.txt", "beta");
        WriteCatalog(cache,
                     {{"data/a.txt", Support::Blake3Hex("alpha")}, {"b.txt", Support::Blake3Hex("beta")}});
        FakeApplication application;
        app.dialogs = application.dialogs;
        RegisterServices();
        application.services = app.services;
        auto viewModel = MakeViewModel();
        RunToEnd(*viewModel);
        // The game started and the window is hidden.
        ASSERT_FALSE(viewModel->IsWindowVisible()) << c.name;
        ASSERT_NE(viewModel->CacheCatalog(), nullptr);  // loaded by the catalog check before the watch

        // A sound read changes nothing; then a file is changed and read, as the game would.
        ReadText(cache / "GameData" / "b.txt");
        const auto file = cache / "GameData" / "data" / "a.txt";
        c.alter(file);
        // The read is what the watcher reports, as the game's own read would be.
        ReadText(c.read.empty() ? file : cache / c.read);

        // The watcher ends the held game; the check of holdFile below shows nothing else released
        // it.
        ASSERT_TRUE(application.lifetime.WaitForShutdown()) << c.name;
        // TamperDetected is set for the changed files, but not for the catalog file in the cache
        // folder, which ends the game without it.
        EXPECT_EQ(viewModel->TamperDetected(), c.tamper) << c.name;
        EXPECT_FALSE(fs::exists(holdFile)) << c.name;  // ended by the watcher, not released
    }
}

TEST_F(LaunchSequenceTest, AWatcherTheSystemHasNoRoomForDoesNotKeepTheGameFromStarting) {
    metadata->verify = true;
    const auto cache = scratch / "cache";
    Support::WriteFile(cache / "GameData" / "data" / "a.txt", "alpha");
    WriteCatalog(cache, {{"data/a.txt", Support::Blake3Hex("alpha")}});
    SetGameFiles({});
    struct Case {
        std::size_t limit;
        std::string logged;
    };
    // No watch at all, and room for only the cache folder itself (its two subfolders left unwatched).
    for (const auto& c : {Case{0, "without its cache being watched"}, Case{1, "2 folders of"}}) {
        // The limit is set on the ChangeWatcher class, not on one watcher, so it is lifted right
        // after the run, before any assertion could stop the test early.
        Platform::ChangeWatcher::LimitWatchedFoldersForTesting(c.limit);
        FakeApplication application;
        app.dialogs = application.dialogs;
        RegisterServices();
        application.services = app.services;
        auto viewModel = MakeViewModel();
        testing::internal::CaptureStdout();
        RunToEnd(*viewModel);
        const std::string output = testing::internal::GetCapturedStdout();
        Platform::ChangeWatcher::LimitWatchedFoldersForTesting(std::nullopt);
        EXPECT_TRUE(application.dialogs->Boxes().empty());
        // The shortfall is only logged. With no watch at all the log says the cache is not
        // watched; with room for one folder it names the 2 folders left out, GameData and
        // GameData/data.
        EXPECT_NE(output.find(c.logged), std::string::npos) << output;
        ASSERT_TRUE(application.lifetime.WaitForShutdown());  // the game ran and exited
        // The game ran all the same, and its record is removed for the next case.
        EXPECT_TRUE(std::filesystem::exists(recordFile));
        std::filesystem::remove(recordFile);
    }
}

}  // namespace
}  // namespace Corvane::Fenwick::ViewModels
