// The game's argument string and the newest-save lookup.
#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "LauncherDoubles.h"
#include "ServiceDoubles.h"
#include "platform/Process.h"
#include "services/ArgumentNullError.h"
#include "services/Utilities.h"
#include "support/Scratch.h"
#include "viewmodels/MainWindowViewModel.h"

namespace Corvane::Fenwick::ViewModels {
namespace {

namespace fs = std::filesystem;
using LarkspurCommon::TesselManifest;
using namespace Testing;

// Each test gets its own scratch folder, fake application and fake services. The manifest,
// metadata and package manager are shared pointers, so a test can change them and the view model
// built afterwards sees the change.
class GameCommandLineTest : public testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // A random number in the manifest name keeps one run's title apart from another's.
        manifest = MakeManifest("Fenwick Command Line Test " + std::to_string(random()));
        manifest->SetBinFileList(std::make_shared<std::vector<std::shared_ptr<TesselManifest::FileEntry>>>());
        // No file exists at this path, which is why the loaded sequence stops at the game start
        // instead of running a game.
        metadata->executable = (folder / "no game here").string();
        metadata->toLoad = manifest;
        metadata->cacheFolder = (folder / "cache").string();
        metadata->saveFolder = (folder / "save").string();
        // Save names are formed from these parts. The cases below show that only names like
        // slot2.sav count, with the number in between.
        metadata->saveParts = {std::string("slot"), std::string("sav")};
        fs::create_directories(folder / "save");
        // The configuration file only needs to exist for the view model and for LatestSave.
        Support::WriteFile(folder / "program" / "GameConfig.lkcf", "sealed");
        ServiceCollection collection;
        collection.AddSingleton<IDialogService>(app.dialogs);
        collection.AddSingleton<IMetadataHandler>(metadata);
        collection.AddSingleton<IPackageManager>(packages);
        // The registered services are the fixture's own objects, not copies of them.
        app.services = collection.Build();
    }

    // A view model whose sequence has gone as far as the game start (and stopped there: no game runtime).
    std::unique_ptr<MainWindowViewModel> Loaded(std::vector<std::string> arguments = {"fenwick"}) {
        auto viewModel = std::make_unique<MainWindowViewModel>(std::make_shared<FakeAssetLoader>(),
                                                               folder / "program", std::move(arguments));
        // Counting the boxes first means waiting for exactly one new box: the one raised when the
        // sequence ends at the game start.
        const auto boxes = app.dialogs->Boxes().size();
        viewModel->OnViewLoaded();
        EXPECT_TRUE(app.dialogs->WaitForBoxes(boxes + 1));
        return viewModel;
    }

    // The newest save, as the game's command line of a normal start finds it now.
    int LatestSave() {
        // The manifest is loaded again on each call, so save settings changed on it since SetUp
        // are read.
        metadata->LoadManifest((folder / "program" / "GameConfig.lkcf").string());
        // Returns the slot number of the newest save, or -1 when there is none, as the table below
        // expects.
        return GameCommandLine(metadata, packages, folder / "program", LaunchMode::Normal).GetLatestSave();
    }

    void Save(const std::string& name, int secondsAgo) {
        Support::WriteFile(folder / "save" / name, name);
        // Write times are set relative to the fixed moment now, so "seconds ago" orders the files
        // without depending on how fast the writes run.
        fs::last_write_time(folder / "save" / name, now - std::chrono::seconds(secondsAgo));
    }

    Support::ScratchFolder folder;
    FakeApplication app;
    std::shared_ptr<FakeMetadataHandler> metadata = std::make_shared<FakeMetadataHandler>();
    std::shared_ptr<FakePackageManager> packages = std::make_shared<FakePackageManager>();
    std::shared_ptr<LarkspurCommon::TesselManifest> manifest;
    fs::file_time_type now = fs::file_time_type::clock::now();
};

// The device option the launcher is expected to add for this machine's form: 1 gives tablet, 2 and
// 3 give touch, 4 gives handheld, and anything else adds nothing. This lets the expected strings
// hold on any machine.
std::string DeviceOption() {
    switch (Utilities::DetectDeviceForm()) {
        case 1:
            return " --tablet";
        case 2:
        case 3:
            return " --touch";
        case 4:
            return " --handheld";
    }
    return "";
}

TEST_F(GameCommandLineTest, ArgumentStringPiecesInOrder) {
    // The fixed head: the quoted game data folder under the cache, the current process id and
    // name, and the blank that introduces the extra arguments.
    const std::string head = "--nwapp=\"" + metadata->cacheFolder +
                             "/GameData\" --rqId=" + std::to_string(Platform::Process::CurrentId()) +
                             " --rqTarget=\"" + Platform::Process::CurrentName() + "\" ";
    struct Case {
        std::optional<std::string> extra;
        bool baseFolderSaves;
        std::string tail;  // after the blank that introduces the extra arguments
    };
    // The extra arguments go in as they stand, their blank kept even when they are empty or absent.
    const std::string saves = " --save=\"" + (folder / "program").string() + "/UserData\"";
    // Empty extras and absent extras give the same string: the blank, then only the device option.
    // The base-folder save option comes after the device option.
    const std::vector<Case> cases = {
        {std::string(), false, DeviceOption()},
        {std::nullopt, false, DeviceOption()},
        {std::string("--a \"b c\""), false, "--a \"b c\"" + DeviceOption()},
        {std::string(), true, DeviceOption() + saves},
    };
    for (const auto& c : cases) {
        manifest->BootInfo()->SetExtraArgs(c.extra);
        manifest->BootInfo()->SetUseBaseFolderForSaves(c.baseFolderSaves);
        // A fresh view model per case picks up the manifest just changed.
        auto viewModel = Loaded();
        const auto info = viewModel->BuildGameStartInfo("/games/nw");
        EXPECT_EQ(info.FileName, "/games/nw");
        EXPECT_EQ(info.Arguments, head + c.tail);
    }
}

TEST_F(GameCommandLineTest, AQuotationMarkInAPathCannotBreakOutOfItsArgument) {
    metadata->cacheFolder = (folder / "odd\" --inject \"x").string();
    auto viewModel = Loaded();
    const auto info = viewModel->BuildGameStartInfo("/games/nw");
    // Splitting the string back into arguments must give the whole odd path as the first one. The
    // quotation mark inside it therefore stays part of the path.
    const auto split = Platform::Process::SplitArguments(info.Arguments);
    ASSERT_FALSE(split.empty());
    EXPECT_EQ(split[0], "--nwapp=" + metadata->cacheFolder + "/GameData");
}

TEST_F(GameCommandLineTest, QuickLoadAddsTheNewestSlotOnlyWhenAllowedAndFound) {
    // slot2 is written 10 seconds ago and slot5 20 seconds ago, so the newer slot 2 is the
    // expected quick-load target, not the higher number.
    Save("slot2.sav", 10);
    Save("slot5.sav", 20);
    struct Case {
        std::vector<std::string> arguments;
        bool allow;
        bool expectOption;
    };
    for (const auto& c : std::vector<Case>{{{"fenwick", "--qload"}, true, true},
                                           {{"fenwick", "--qload"}, false, false},
                                           {{"fenwick"}, true, false}}) {
        manifest->PlayerServices()->SetAllowQuickLoad(c.allow);
        auto viewModel = Loaded(c.arguments);
        const auto arguments = viewModel->BuildGameStartInfo("/games/nw").Arguments;
        EXPECT_EQ(arguments.ends_with(" --qload=2"), c.expectOption) << arguments;
    }
    // Quick load without any save, and before the first save made the save folder: no option, no error.
    manifest->PlayerServices()->SetAllowQuickLoad(true);
    // Quick load with an empty save folder, then with none at all: no option is added and nothing
    // is thrown.
    for (const bool folderExists : {true, false}) {
        fs::remove_all(folder / "save");
        if (folderExists) {
            fs::create_directories(folder / "save");
        }
        auto viewModel = Loaded({"fenwick", "--qload"});
        EXPECT_EQ(viewModel->BuildGameStartInfo("/games/nw").Arguments.find("--qload"), std::string::npos);
    }
}

TEST_F(GameCommandLineTest, OnlyQuickLoadNeedsThePlayerServices) {
    // Without player services, a normal start still builds its arguments. The quick-load start
    // needs them and throws ArgumentNullError.
    manifest->SetPlayerServices(nullptr);
    auto normal = Loaded();
    EXPECT_EQ(normal->BuildGameStartInfo("/games/nw").Arguments.find("--qload"), std::string::npos);
    auto quickLoad = Loaded({"fenwick", "--qload"});
    EXPECT_THROW(quickLoad->BuildGameStartInfo("/games/nw"), ArgumentNullError);
}

TEST_F(GameCommandLineTest, LatestSaveFollowsWriteTimesAndTheNamingRule) {
    struct Case {
        std::vector<std::pair<std::string, int>> files;  // name, seconds ago
        bool separateAutoSave;
        int expected;
    };
    // Row by row: slot2 is newest, not slot10. slot7.old.sav, slotA.sav and SLOT3.SAV do not fit
    // the pattern, so the older slot4 wins. Slot 0 is a valid number. auto.sav counts as slot 0
    // only when the autosave slot is separate. A tie between a numbered slot and auto.sav goes to
    // the numbered slot. slot3.sav.bak is ignored.
    const std::vector<Case> cases = {
        {{}, false, -1},
        {{{"slot1.sav", 30}, {"slot2.sav", 10}, {"slot10.sav", 20}}, false, 2},
        {{{"slot7.old.sav", 1}, {"slotA.sav", 1}, {"SLOT3.SAV", 1}, {"slot4.sav", 50}}, false, 4},
        {{{"slot0.sav", 1}, {"slot9.sav", 9}}, false, 0},
        {{{"auto.sav", 5}}, true, 0},
        {{{"auto.sav", 5}}, false, -1},
        {{{"slot3.sav", 10}, {"auto.sav", 10}}, true, 3},  // equal times: the numbered slot wins
        {{{"slot3.sav", 10}, {"auto.sav", 9}}, true, 0},
        {{{"slot3.sav", 10}, {"slot3.sav.bak", 1}}, false, 3},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder / "save");
        fs::create_directories(folder / "save");
        for (const auto& [name, ago] : c.files) {
            Save(name, ago);
        }
        // A folder with a save-like name is present in every row and must never be picked.
        fs::create_directories(folder / "save" / "slot99.sav");  // a folder never counts
        manifest->PlayerServices()->SetIsAutoSaveSlotSeparate(c.separateAutoSave);
        manifest->PlayerServices()->SetAutoSaveFileName(std::string("auto.sav"));
        // The first file's name tells the rows apart in a failure message.
        EXPECT_EQ(LatestSave(), c.expected) << (c.files.empty() ? "" : c.files[0].first);
    }
}

// The save folder is the player's: a link that loops, or leads nowhere, whatever its name, is no save and
// keeps no quick-load start from its game.
TEST_F(GameCommandLineTest, LinksThatCannotBeFollowedAreNoSaves) {
    Save("slot2.sav", 20);
    // slot5 points at itself, slot6 and slot7 point at each other, slot8 leads nowhere, and
    // auto.sav loops. None of these counts, and none makes the lookup fail.
    fs::create_symlink("slot5.sav", folder / "save" / "slot5.sav");
    fs::create_symlink("slot7.sav", folder / "save" / "slot6.sav");
    fs::create_symlink("slot6.sav", folder / "save" / "slot7.sav");
    fs::create_symlink("nowhere", folder / "save" / "slot8.sav");
    fs::create_symlink("auto.sav", folder / "save" / "auto.sav");
    manifest->PlayerServices()->SetIsAutoSaveSlotSeparate(true);
    manifest->PlayerServices()->SetAutoSaveFileName(std::string("auto.sav"));
    EXPECT_EQ(LatestSave(), 2);
}

TEST_F(GameCommandLineTest, EqualWriteTimesGoToTheFirstListed) {
    Save("slot1.sav", 10);
    Save("slot2.sav", 10);
    std::vector<std::string> listed;
    // Directory order is not fixed, so the test reads the order the lookup will see and expects
    // the first of the two equal files.
    for (const auto& item : fs::directory_iterator(folder / "save")) {
        listed.push_back(item.path().filename().string());
    }
    EXPECT_EQ(LatestSave(), listed.front() == "slot1.sav" ? 1 : 2);
}

TEST_F(GameCommandLineTest, LookupFailuresReachTheCaller) {
    // The slot number does not fit an int, and the overflow reaches the caller instead of the file
    // being skipped.
    Save("slot99999999999.sav", 1);
    EXPECT_THROW(LatestSave(), std::overflow_error);
    // Removed so that the next lookup fails only on its own cause.
    fs::remove(folder / "save" / "slot99999999999.sav");

    // An unmatched parenthesis in a name part makes the save pattern invalid, so the part is used
    // as regular-expression text as it stands.
    metadata->saveParts = {std::string("slot("), std::string("sav")};
    EXPECT_THROW(LatestSave(), std::regex_error);
}

}  // namespace
}  // namespace Corvane::Fenwick::ViewModels
