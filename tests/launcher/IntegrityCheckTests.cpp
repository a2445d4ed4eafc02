// The digest checks of game files and of the cache against its catalog.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "LauncherDoubles.h"
#include "ServiceDoubles.h"
#include "common/BuildPasswords.h"
#include "common/FileCatalog.h"
#include "platform/ChangeWatcher.h"
#include "platform/Stream.h"
#include "services/CatalogMissingError.h"
#include "support/Encoding.h"
#include "support/ProtectedFile.h"
#include "support/Scratch.h"
#include "viewmodels/MainWindowViewModel.h"

namespace Corvane::Fenwick::ViewModels {
namespace {

using LarkspurCommon::FileCatalog;
using LarkspurCommon::TesselManifest;
using Entry = TesselManifest::FileEntry;
using EntryList = std::vector<std::shared_ptr<Entry>>;

// Moves the entries into a shared vector, the shape that CheckFileIntegrity, CheckGameFiles and
// FileCatalog::SetCatalog take here. List({}) gives an empty but present list that a test can
// still fill with push_back. Passing nullptr instead is different: CheckGameFiles rejects it with
// std::invalid_argument.
auto List(EntryList entries) {
    return std::make_shared<EntryList>(std::move(entries));
}

// The statuses as the integers the callers act on: 0 sound, 1 a file missing, 2 a file corrupt.
int Int(FileCheckStatus status) {
    return static_cast<int>(status);
}

// Turns a result vector into plain integers, one per status and in the same order, so EXPECT_EQ
// can compare it with a literal such as {0, 2, 1} and print both sides readably when they differ.
std::vector<int> Ints(const std::vector<FileCheckStatus>& statuses) {
    std::vector<int> ints;
    for (const auto status : statuses) {
        ints.push_back(Int(status));
    }
    return ints;
}

// The watch's judgement of one report against the catalog that the view model's cache check loaded.
void Judge(MainWindowViewModel& viewModel, const Platform::ChangeReport& change) {
    // Passes the raw catalog pointer stored by the view model's last CheckCacheIntegrity, so a
    // call must follow that check. The report goes through the same watcher the view model uses,
    // so any finding shows up in TamperDetected.
    viewModel.CacheWatcher().OnChanged(change, viewModel.CacheCatalog().get());
}

// Each test gets its own scratch folder. It serves as the program folder of any view model made
// here and as the root that IntegrityChecks resolves game file names against.
class IntegrityCheckTest : public testing::Test {
protected:
    // The argument list holds only the program name, so no launch mode such as --cleanup or
    // --rebuild is in effect.
    std::unique_ptr<MainWindowViewModel> MakeViewModel() {
        return std::make_unique<MainWindowViewModel>(std::make_shared<Testing::FakeAssetLoader>(),
                                                     folder.Path(), std::vector<std::string>{"fenwick"});
    }
    // Paths below are built as folder / "name", so every file a test writes lies inside this
    // folder.
    Support::ScratchFolder folder;
};

TEST(ReduceStatusTest, TheFirstNonZeroStatusInListOrderDecides) {
    struct Case {
        std::vector<int> statuses;
        int result;
    };
    // ReduceStatus does not take the worst status: {0, 2, 1} gives 2 and {0, 1, 2} gives 1,
    // because the first non-zero status in list order decides. An empty list, or one of zeros
    // only, reduces to 0.
    for (const auto& c : std::vector<Case>{{{}, 0}, {{0, 0}, 0}, {{0, 2, 1}, 2}, {{0, 1, 2}, 1}, {{1}, 1}}) {
        std::vector<FileCheckStatus> statuses;
        for (const int status : c.statuses) {
            // Builds the enum from the integer with a plain cast, relying on 0, 1 and 2 being the
            // enum's values as Int's comment states.
            statuses.push_back(static_cast<FileCheckStatus>(status));
        }
        EXPECT_EQ(Int(IntegrityChecks::ReduceStatus(statuses)), c.result);
    }
}

TEST_F(IntegrityCheckTest, EachEntryGetsItsOwnStatusInListOrder) {
    Support::WriteFile(folder / "bin" / "good.dll", "good");
    Support::WriteFile(folder / "bin" / "bad.dll", "bad");
    // A folder at a listed path is not a file; the expectation below gives it status 1, the same
    // as an absent file.
    std::filesystem::create_directories(folder / "bin" / "folder.dll");
    const auto good = Support::Blake3Hex("good");
    // The same digest with its hex letters in capitals. The check compares the text as given, so
    // this entry counts as corrupt (2) although the bytes match.
    std::string upper = good;
    for (auto& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Expected per entry, in order: good.dll matches (0). bad.dll holds "bad" against the digest
    // of "good" (2). absent.dll does not exist (1), folder.dll is a folder (1) and an empty name
    // names no file (1). The capitalised digest fails (2), and an entry with no digest at all
    // fails as corrupt (2), not as missing.
    auto list = List({
        std::make_shared<Entry>(std::string("bin/good.dll"), good),
        std::make_shared<Entry>(std::string("bin/bad.dll"), good),
        std::make_shared<Entry>(std::string("bin/absent.dll"), good),
        std::make_shared<Entry>(std::string("bin/folder.dll"), good),
        std::make_shared<Entry>(std::string(""), good),
        std::make_shared<Entry>(std::string("bin/good.dll"), upper),
        std::make_shared<Entry>(std::string("bin/good.dll"), std::nullopt),
    });
    EXPECT_EQ(Ints(IntegrityChecks(folder.Path()).CheckFileIntegrity(list)),
              (std::vector<int>{0, 2, 1, 1, 1, 2, 2}));
    auto viewModel = MakeViewModel();
    // The view model reduces the same list to one status: bad.dll is the first non-zero entry, so
    // the answer is 2 although a missing file follows it. An empty list has nothing wrong in it
    // and gives 0.
    EXPECT_EQ(Int(viewModel->CheckGameFiles(list)), 2);
    EXPECT_EQ(Int(viewModel->CheckGameFiles(List({}))), 0);
}

TEST_F(IntegrityCheckTest, ManyEntriesKeepTheirPlaces) {
    EntryList entries;
    std::vector<int> expected;
    // Two hundred entries, enough that results handed back out of list order would show. Every
    // third index (0, 3, 6, ...) gets no file. Among the rest, multiples of five such as 5 and 10
    // carry the digest of "x" and so mismatch.
    for (int i = 0; i < 200; ++i) {
        const std::string name = "f" + std::to_string(i);
        if (i % 3 != 0) {
            Support::WriteFile(folder / name, name);
        }
        entries.push_back(std::make_shared<Entry>(name, Support::Blake3Hex(i % 5 == 0 ? "x" : name)));
        // Missing takes precedence over a wrong digest. For example, i = 15 is a multiple of both
        // 3 and 5 and expects 1, because a file that does not exist is never hashed.
        expected.push_back(i % 3 == 0 ? 1 : (i % 5 == 0 ? 2 : 0));
    }
    EXPECT_EQ(Ints(IntegrityChecks(folder.Path()).CheckFileIntegrity(List(entries))), expected);
}

TEST_F(IntegrityCheckTest, AnEntryWithoutANameOrAMissingListFailsTheWholeCheck) {
    const IntegrityChecks checks(folder.Path());
    // An entry whose name is absent (std::nullopt) throws std::invalid_argument for the whole
    // check. An empty name only makes that one entry missing.
    EXPECT_THROW(checks.CheckFileIntegrity(List({std::make_shared<Entry>(std::nullopt, std::string("x"))})),
                 std::invalid_argument);
    auto viewModel = MakeViewModel();
    EXPECT_THROW(viewModel->CheckGameFiles(nullptr), std::invalid_argument);
    // With stop already requested, the check throws OperationCanceledError instead of returning
    // statuses, although file "a" exists; its empty digest never gets compared.
    std::stop_source stop;
    stop.request_stop();
    Support::WriteFile(folder / "a", "a");
    EXPECT_THROW(checks.CheckFileIntegrity(List({std::make_shared<Entry>(std::string("a"), std::string())}),
                                           stop.get_token()),
                 Platform::OperationCanceledError);
}

TEST_F(IntegrityCheckTest, CacheCheckLoadsAndKeepsTheCatalog) {
    struct Case {
        std::string json;
        int result;
    };
    const auto alpha = Support::Blake3Hex("alpha");
    // Per catalog: the one entry matches (0). A second entry whose file is gone makes it 1. An
    // empty list is judged corrupt (2), and so is a document that is JSON null. The view model
    // keeps the loaded catalog in every case, 2 included, as the assertion after each check shows.
    const std::vector<Case> cases = {
        {"{\"catalog\":[{\"fileName\":\"a.txt\",\"fileHash\":\"" + alpha + "\"}]}", 0},
        {"{\"catalog\":[{\"fileName\":\"a.txt\",\"fileHash\":\"" + alpha +
             "\"},{\"fileName\":\"gone.txt\",\"fileHash\":\"" + alpha + "\"}]}",
         1},
        {"{\"catalog\":[]}", 2},  // a catalog without entries proves nothing
        {"null", 2},
    };
    // The only data file. The catalog lies in the same GameData folder, written encrypted with the
    // build's catalog password, as the view model reads it.
    Support::WriteFile(folder / "cache" / "GameData" / "a.txt", "alpha");
    for (const auto& c : cases) {
        Support::WriteProtectedFile(folder / "cache" / "GameData" / "FileCatalog.lkfc", c.json,
                                    LarkspurCommon::BuildPasswords::Catalog());
        // A fresh view model per case, so no catalog stored by an earlier case can satisfy the
        // non-null assertion below.
        auto viewModel = MakeViewModel();
        EXPECT_EQ(Int(viewModel->CheckCacheIntegrity((folder / "cache").string())), c.result) << c.json;
        ASSERT_NE(viewModel->CacheCatalog(), nullptr);
    }
}

// Whatever stands in a catalog file's place in the cache is read only if it is a regular file reached without
// a link: a link, a FIFO or a path out of the cache is a mismatch, never followed and never waited on, and
// the watcher judges it the same way.
TEST_F(IntegrityCheckTest, CacheFilesAreReadBeneathTheCacheWithoutFollowingLinks) {
    const auto cache = folder / "cache";
    const auto data = cache / "GameData";
    const auto alpha = Support::Blake3Hex("alpha");
    Support::WriteFile(data / "real.txt", "alpha");
    Support::WriteFile(data / "sub" / "real.txt", "alpha");
    Support::WriteFile(cache / "outside.txt", "alpha");
    Support::WriteFile(folder / "elsewhere" / "real.txt", "alpha");
    std::filesystem::create_symlink("real.txt", data / "inner-link.txt");
    std::filesystem::create_symlink(cache / "outside.txt", data / "outer-link.txt");
    // Following this link would give bytes without end; the expectation of 2 below shows it is
    // judged without being read.
    std::filesystem::create_symlink("/dev/zero", data / "zero.txt");
    std::filesystem::create_symlink(folder / "elsewhere", data / "linked-folder");
    // A FIFO with no writer would block an open for reading; its case below shows the check
    // returns 2 for it instead of waiting.
    ASSERT_EQ(::mkfifo((data / "fifo.txt").c_str(), 0600), 0);
    struct Case {
        std::string name;
        int status;
    };
    // Plain paths, and the same path spelled with a ./ step and a doubled separator, match (0). A
    // name whose file or folder does not exist, one that uses a file as a folder, and a folder
    // listed as a file are missing (1). Every link is corrupt (2), even inner-link.txt pointing at
    // the sound real.txt. So are a link on the way, any .. step (sub/../real.txt included, though
    // it would lead back to real.txt) and an absolute path, even one inside the cache.
    const std::vector<Case> cases = {
        {"real.txt", 0},
        {"sub/real.txt", 0},
        {"./sub//real.txt", 0},
        {"gone.txt", 1},
        {"gone/real.txt", 1},
        {"real.txt/x", 1},
        {"inner-link.txt", 2},
        {"outer-link.txt", 2},
        {"zero.txt", 2},
        {"fifo.txt", 2},
        {"sub", 1},
        {"linked-folder/real.txt", 2},
        {"../outside.txt", 2},
        {"sub/../real.txt", 2},
        {(cache / "outside.txt").string(), 2},
    };
    FileCatalog catalog;
    auto entries = List({});
    std::vector<int> expected;
    for (const auto& c : cases) {
        entries->push_back(std::make_shared<Entry>(c.name, alpha));
        expected.push_back(c.status);
    }
    catalog.SetCatalog(entries);
    // The catalog overload takes the GameData folder itself as its root, not the scratch folder
    // given to the constructor. It returns one status per catalog entry, in catalog order.
    EXPECT_EQ(Ints(IntegrityChecks(folder.Path()).CheckFileIntegrity(catalog, data.string())), expected);

    // The same refusal through the view model. A catalog listing only the outer link and the FIFO
    // reduces to 2, and a change report for either then sets TamperDetected. So the watcher
    // neither follows the link nor waits on the FIFO.
    Support::WriteProtectedFile(data / "FileCatalog.lkfc",
                                "{\"catalog\":[{\"fileName\":\"outer-link.txt\",\"fileHash\":\"" + alpha +
                                    "\"},{\"fileName\":\"fifo.txt\",\"fileHash\":\"" + alpha + "\"}]}",
                                LarkspurCommon::BuildPasswords::Catalog());
    for (const std::string name : {"outer-link.txt", "fifo.txt"}) {
        auto watching = MakeViewModel();
        EXPECT_EQ(Int(watching->CheckCacheIntegrity(cache.string())), 2);
        // A report names the file relative to the cache folder, as the watcher does, together with
        // its full path.
        Judge(*watching, {"GameData/" + name, data / name});
        EXPECT_TRUE(watching->TamperDetected()) << name;
    }
}

// Without its catalog the cache is incomplete: a file is missing, which a rebuild mends.
TEST_F(IntegrityCheckTest, AMissingCatalogIsAnErrorAndAnAbsentListFailsAfterBeingStored) {
    auto viewModel = MakeViewModel();
    // Without FileCatalog.lkfc the cache check throws CatalogMissingError and stores no catalog,
    // so a watch after it has none to judge against.
    EXPECT_THROW(viewModel->CheckCacheIntegrity((folder / "cache").string()), CatalogMissingError);
    EXPECT_EQ(viewModel->CacheCatalog(), nullptr);

    Support::WriteProtectedFile(folder / "cache" / "GameData" / "FileCatalog.lkfc", "{\"catalog\":null}",
                                LarkspurCommon::BuildPasswords::Catalog());
    // A catalog whose list is JSON null throws std::invalid_argument, yet the catalog object was
    // stored first. A whole document of null in the earlier test gave status 2 instead.
    EXPECT_THROW(viewModel->CheckCacheIntegrity((folder / "cache").string()), std::invalid_argument);
    EXPECT_NE(viewModel->CacheCatalog(), nullptr);
}

TEST_F(IntegrityCheckTest, ChangeReportsAreJudgedAgainstTheCatalog) {
    // The catalog lists img/xa.png before a.png: a report for a.png is judged by a.png's own entry.
    const auto cache = folder / "cache";
    Support::WriteFile(cache / "GameData" / "a.png", "a");
    Support::WriteFile(cache / "GameData" / "sound.ogg", "ogg");
    // A file named like the catalog but lying directly in the cache folder, outside GameData; its
    // report below must not count as tamper.
    Support::WriteFile(cache / ".FileCatalog.lkfc", "anything");
    // a.png's digest is of "a" and img/xa.png's is of "xa". Judging a.png's report by the first
    // entry whose name ends in a.png would pick img/xa.png and mismatch.
    const std::string json = "{\"catalog\":[{\"fileName\":\"img/xa.png\",\"fileHash\":\"" +
                             Support::Blake3Hex("xa") + "\"},{\"fileName\":\"a.png\",\"fileHash\":\"" +
                             Support::Blake3Hex("a") + "\"},{\"fileName\":\"sound.ogg\",\"fileHash\":\"" +
                             Support::Blake3Hex("ogg") + "\"}]}";
    Support::WriteProtectedFile(cache / "GameData" / "FileCatalog.lkfc", json,
                                LarkspurCommon::BuildPasswords::Catalog());

    struct Case {
        std::string name;
        bool tamper;
    };
    const std::vector<Case> cases = {
        {"GameData/sound.ogg", false},         // sound
        {"GameData/gone.ogg", false},          // no file: ignored
        {"GameData", false},                   // a folder: ignored
        {".FileCatalog.lkfc", false},          // ends the game but is no tamper finding
        {"GameData/FileCatalog.lkfc", false},  // no entry of its own
        {"GameData/a.png", false},             // its own entry, not img/xa.png's
    };
    for (const auto& c : cases) {
        auto viewModel = MakeViewModel();
        // Each case uses a fresh view model, so a finding in one case cannot show in the next. The
        // status returned here is not asserted; what matters is that the check loaded the catalog
        // Judge passes on.
        viewModel->CheckCacheIntegrity(cache.string());
        Judge(*viewModel, {c.name, cache / c.name});
        EXPECT_EQ(viewModel->TamperDetected(), c.tamper) << c.name;
    }
}

TEST_F(IntegrityCheckTest, EveryReadFileIsJudgedByItsOwnEntryWhateverTheLayout) {
    struct Layout {
        std::string name;
        std::vector<std::string> listed;  // catalog names, in catalog order, relative to GameData
        // Files that are read but have no entry of their own, relative to the cache folder.
        std::vector<std::string> unlisted{};
    };
    const std::vector<Layout> layouts = {
        {"one name in two folders", {"img/faces/Hero.png", "img/characters/Hero.png"}},
        {"one name in two folders, other order", {"img/characters/Hero.png", "img/faces/Hero.png"}},
        {"one name in three folders",
         {"img/faces/Hero.png", "img/characters/Hero.png", "img/battlers/Hero.png"}},
        {"one name in three folders, other order",
         {"img/battlers/Hero.png", "img/characters/Hero.png", "img/faces/Hero.png"}},
        {"a name inside another", {"img/data.png", "img/a.png", "data/Map0010.json", "data/Map001.json"}},
        {"a name inside another, other order",
         {"img/a.png", "img/data.png", "data/Map001.json", "data/Map0010.json"}},
        {"names differing only in case", {"img/Hero.png", "img/hero.png", "Img/hero.png"}},
        {"deep paths", {"a/b/c/d/e/f/g.png", "b/c/d/e/f/g.png", "c/d/e/f/g.png", "g.png"}},
        {"a root file beside one in a folder", {"a.png", "img/a.png"}},
        {"a root file beside one in a folder, other order", {"img/a.png", "a.png"}},
        {"names spelled with . steps and doubled separators", {"./img//a.png", "img/./b/a.png"}},
        {"files without an entry of their own", {"img/data.png"}, {"GameData/img/a.png", "data.png"}},
    };
    for (std::size_t index = 0; index < layouts.size(); ++index) {
        const auto& layout = layouts[index];
        // Each layout gets its own cache folder, so files from one layout never stand beside
        // another's.
        const auto cache = folder / ("cache" + std::to_string(index));
        const auto data = cache / "GameData";
        // Distinct content per name, so a file judged by any entry but its own mismatches.
        const auto content = [&](const std::string& name) { return "content of " + name; };
        auto entries = List({});
        for (const auto& name : layout.listed) {
            Support::WriteFile(data / name, content(name));
            entries->push_back(std::make_shared<Entry>(name, Support::Blake3Hex(content(name))));
        }
        FileCatalog catalog;
        catalog.SetCatalog(entries);
        // Unlisted files hold text that matches no entry, so judging one of them by a listed entry
        // would end the game.
        for (const auto& name : layout.unlisted) {
            Support::WriteFile(cache / name, "no entry stands for this");
        }
        // Named as the watcher names a read: relative to the cache folder, in its plainest spelling.
        const auto report = [&](const std::string& name) {
            // lexically_normal turns "./img//a.png" into "img/a.png". The report carries the
            // plainest spelling while the catalog keeps the spelling it was given, so matching
            // must see through . steps and doubled separators.
            const auto relative = (std::filesystem::path("GameData") / name).lexically_normal();
            return Platform::ChangeReport{relative.string(), cache / relative};
        };

        // The whole-cache check must pass for every layout before the watch is tried, so any
        // finding below comes from the guard alone.
        ASSERT_EQ(Int(IntegrityChecks(folder.Path()).CheckCache(catalog, cache.string())), 0) << layout.name;
        // The guard's end callback does nothing here; the test reads TamperDetected instead.
        TamperGuard guard([] {});
        for (const auto& name : layout.listed) {
            guard.OnChanged(report(name), &catalog);
        }
        for (const auto& name : layout.unlisted) {
            // Unlisted names are reported as they stand, relative to the cache folder, with no
            // GameData prefix added. One of them, data.png at the cache root, lies outside
            // GameData altogether.
            guard.OnChanged({name, cache / name}, &catalog);
        }
        EXPECT_FALSE(guard.TamperDetected()) << layout.name << ": an untouched file ended the game";

        // A changed file among them still ends the game, whichever it is.
        for (const auto& changed : layout.listed) {
            // Appending one byte changes the digest. The file is written back at the end of each
            // round, so the next round starts from sound files.
            Support::WriteFile(data / changed, content(changed) + "!");
            // A fresh guard per round, so nothing the previous guard saw carries into this one.
            TamperGuard watching([] {});
            for (const auto& name : layout.listed) {
                if (name != changed) {
                    watching.OnChanged(report(name), &catalog);
                }
            }
            // Reading every other listed file first shows the changed file is not judged through a
            // neighbour that shares its name, its ending or its spelling up to case.
            EXPECT_FALSE(watching.TamperDetected()) << layout.name << ", " << changed << " changed";
            watching.OnChanged(report(changed), &catalog);
            EXPECT_TRUE(watching.TamperDetected()) << layout.name << ", " << changed << " changed";
            Support::WriteFile(data / changed, content(changed));
        }
    }
}

TEST_F(IntegrityCheckTest, WhatIsPutAtACatalogPathIsJudgedAsItAppears) {
    // A read through a link is reported in the target's folder, if at all: what stands at a path of the
    // catalog must be judged when it is put there, and a folder on the way counts as much as the file.
    namespace fs = std::filesystem;
    using Platform::ChangeKind;
    // Files at depths zero, one and two, so a folder on the way (img, img/sub) can be swapped as
    // well as a file.
    const std::vector<std::string> files = {"a.png", "img/x.png", "img/sub/y.png"};
    const auto content = [](const std::string& name) { return "content of " + name; };
    auto entries = List({});
    for (const auto& name : files) {
        entries->push_back(std::make_shared<Entry>(name, Support::Blake3Hex(content(name))));
    }
    FileCatalog catalog;
    catalog.SetCatalog(entries);

    struct Case {
        std::string what;
        std::string name;  // reported, relative to the cache folder
        ChangeKind kind;
        std::function<void(const fs::path& data, const fs::path& outside)> change;
        bool ends;
    };
    // Outside copies hold the very bytes of the cache: a link is refused whatever it leads to.
    const std::vector<Case> cases = {
        {"a link in a file's place", "GameData/a.png", ChangeKind::Placed,
         [](const fs::path& data, const fs::path& outside) {
             fs::remove(data / "a.png");
             // The link leads to an outside file with exactly the cache's bytes, so only the
             // refusal of links can end the game here.
             fs::create_symlink(outside / "a.png", data / "a.png");
         },
         true},
        {"a folder replaced by a link to an outside copy", "GameData/img", ChangeKind::Placed,
         [](const fs::path& data, const fs::path& outside) {
             // The old folder is moved aside, not deleted, and a link to an outside folder with
             // identical files takes its place.
             fs::rename(data / "img", outside / "old-img");
             fs::create_directory_symlink(outside / "img", data / "img");
         },
         true},
        {"a folder on the way replaced by a link", "GameData/img/sub", ChangeKind::Placed,
         [](const fs::path& data, const fs::path& outside) {
             fs::remove_all(data / "img" / "sub");
             fs::create_directory_symlink(outside / "img" / "sub", data / "img" / "sub");
         },
         true},
        {"a folder moved away", "GameData/img", ChangeKind::Removed,
         [](const fs::path& data, const fs::path& outside) { fs::rename(data / "img", outside / "old-img"); },
         true},
        {"the cache folder moved away", "", ChangeKind::Removed,
         [](const fs::path& data, const fs::path& outside) {
             // data.parent_path() is the cache folder itself; its report has an empty name and the
             // cache folder as path.
             fs::rename(data.parent_path(), outside / "old-cache");
         },
         true},
        {"a FIFO in a file's place", "GameData/img/x.png", ChangeKind::Placed,
         [](const fs::path& data, const fs::path&) {
             fs::remove(data / "img" / "x.png");
             // ASSERT_EQ can stand in this lambda because the lambda returns void.
             ASSERT_EQ(::mkfifo((data / "img" / "x.png").c_str(), 0600), 0);
         },
         true},
        {"a file in a folder's place", "GameData/img", ChangeKind::Placed,
         [](const fs::path& data, const fs::path&) {
             fs::remove_all(data / "img");
             // A plain file now stands where img was, so img/x.png and img/sub/y.png can no longer
             // be reached.
             Support::WriteFile(data / "img", "a file");
         },
         true},
        {"a changed file renamed over one", "GameData/a.png", ChangeKind::Placed,
         [](const fs::path& data, const fs::path&) {
             Support::WriteFile(data / "new.png", "other bytes");
             // rename replaces a.png in one step, so the report is a placement at that name, not a
             // write to the old file.
             fs::rename(data / "new.png", data / "a.png");
         },
         true},
        {"a folder with a changed file moved in", "GameData/img", ChangeKind::Placed,
         [](const fs::path& data, const fs::path& outside) {
             // Only the deepest file differs. The report names only img, so the guard has to judge
             // what lies under the folder it is told of.
             Support::WriteFile(outside / "img" / "sub" / "y.png", "other bytes");
             fs::rename(data / "img", outside / "old-img");
             fs::rename(outside / "img", data / "img");
         },
         true},
        {"the same bytes renamed over a file", "GameData/a.png", ChangeKind::Placed,
         [&](const fs::path& data, const fs::path&) {
             // The bytes are those the catalog expects, so a rename alone is no finding.
             Support::WriteFile(data / "new.png", content("a.png"));
             fs::rename(data / "new.png", data / "a.png");
         },
         false},
        {"a real folder with the same files moved in", "GameData/img", ChangeKind::Placed,
         [](const fs::path& data, const fs::path& outside) {
             fs::rename(data / "img", outside / "old-img");
             // The outside copy holds the catalog's bytes in real folders, so moving it in is no
             // finding.
             fs::rename(outside / "img", data / "img");
         },
         false},
        {"a link at a name the catalog does not list", "GameData/extra.png", ChangeKind::Placed,
         [](const fs::path& data, const fs::path& outside) {
             // extra.png has no entry, so even a link there is left alone.
             fs::create_symlink(outside / "a.png", data / "extra.png");
         },
         false},
        {"a folder the catalog does not list moved away", "GameData/other", ChangeKind::Removed,
         [](const fs::path& data, const fs::path& outside) { fs::rename(data / "other", outside / "other"); },
         false},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto& c = cases[index];
        // Each case gets its own cache and an outside folder beside it, both filled with the same
        // sound files. An unlisted empty folder GameData/other is added for the last case.
        const auto cache = folder / ("placed" + std::to_string(index)) / "cache";
        const auto outside = folder / ("placed" + std::to_string(index)) / "outside";
        for (const auto& name : files) {
            Support::WriteFile(cache / "GameData" / name, content(name));
            Support::WriteFile(outside / name, content(name));
        }
        fs::create_directories(cache / "GameData" / "other");
        c.change(cache / "GameData", outside);
        int ended = 0;
        // Counting calls shows the end callback runs exactly once when the game ends, and not at
        // all otherwise.
        TamperGuard guard([&] { ++ended; });
        // An empty name stands for the cache folder itself, so its path is the cache folder rather
        // than cache / "".
        guard.OnChanged({c.name, c.name.empty() ? cache : cache / c.name, c.kind}, &catalog);
        EXPECT_EQ(guard.TamperDetected(), c.ends) << c.what;
        EXPECT_EQ(ended, c.ends ? 1 : 0) << c.what;
    }
}

TEST_F(IntegrityCheckTest, AFailureThatHoldsForEveryReadIsWrittenOnce) {
    // Every read is reported: a catalog without its list fails each report alike, and the player's output
    // must not grow with every file the game reads.
    Support::WriteFile(folder / "cache" / "GameData" / "a.txt", "alpha");
    Support::WriteFile(folder / "cache" / "GameData" / "b.txt", "beta");
    FileCatalog catalog;
    // A catalog with no list fails every report in the same way.
    catalog.SetCatalog(nullptr);
    TamperGuard guard([] {});
    testing::internal::CaptureStdout();
    // Three rounds over two files give six reports, all failing alike.
    for (int round = 0; round < 3; ++round) {
        for (const std::string name : {"GameData/a.txt", "GameData/b.txt"}) {
            guard.OnChanged({name, folder / "cache" / name}, &catalog);
        }
    }
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output, "");
    // One line in all for the six reports, and the failure is not taken for tamper.
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_FALSE(guard.TamperDetected());
}

TEST_F(IntegrityCheckTest, AFileThatMatchedIsNotHashedAgainUntilItChanges) {
    // Hashing a file is itself a read that the watcher reports; a file whose content has not changed since it
    // matched must not be hashed again, or the watcher would feed on its own reads.
    const auto cache = folder / "cache";
    Support::WriteFile(cache / "GameData" / "a.txt", "alpha");
    Support::WriteProtectedFile(
        cache / "GameData" / "FileCatalog.lkfc",
        "{\"catalog\":[{\"fileName\":\"a.txt\",\"fileHash\":\"" + Support::Blake3Hex("alpha") + "\"}]}",
        LarkspurCommon::BuildPasswords::Catalog());
    auto viewModel = MakeViewModel();
    ASSERT_EQ(Int(viewModel->CheckCacheIntegrity(cache.string())), 0);
    const Platform::ChangeReport report{"GameData/a.txt", cache / "GameData" / "a.txt"};
    Judge(*viewModel, report);
    ASSERT_FALSE(viewModel->TamperDetected());

    // From here on the catalog expects other content: only a fresh digest would notice.
    (*viewModel->CacheCatalog()->Catalog())[0] =
        std::make_shared<Entry>(std::string("a.txt"), Support::Blake3Hex("something else"));
    // The entry now expects another digest, yet no tamper is found. A file that matched and has
    // not been written since is not hashed again, so its earlier verdict stands.
    Judge(*viewModel, report);
    EXPECT_FALSE(viewModel->TamperDetected());  // unchanged since it matched: not hashed

    // Writing the same bytes anew counts as a change. The next report hashes the file and finds it
    // differs from the replaced entry.
    Support::WriteFile(cache / "GameData" / "a.txt", "alpha");  // same bytes, but written anew
    Judge(*viewModel, report);
    EXPECT_TRUE(viewModel->TamperDetected());
}

}  // namespace
}  // namespace Corvane::Fenwick::ViewModels
