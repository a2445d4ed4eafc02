#include "services/CacheFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FakeKnownFolders.h"
#include "services/LauncherFiles.h"
#include "support/Scratch.h"

namespace fs = std::filesystem;

using Corvane::Fenwick::CacheFolder;

namespace {

// Only a folder that the launcher made, bearing its mark as a file, and that is no link to somewhere else is
// the launcher's own: only such a folder is rebuilt whole after a failed update, and only its rights are
// taken from other accounts. Anything else in the mark's or the folder's place is a folder of the player's,
// whose rights stay as they are.
TEST(CacheFolderTest, OnlyAMarkedFolderThatIsNoLinkIsTheLaunchersOwn) {
    const Support::ScratchFolder scratch;
    const auto folders = FakeKnownFolders::In(scratch.Path());
    const fs::path cache = fs::path(folders->common_) / "Studio/Game";
    const fs::path elsewhere = scratch / "elsewhere";
    const auto marker = [](const fs::path& folder) {
        return folder / Corvane::Fenwick::LauncherFiles::CacheMarker;
    };
    struct Case {
        const char* name;
        std::function<void(CacheFolder& subject)> make;
        bool own;
    };
    const std::vector<Case> cases = {
        {"MadeByTheLauncher", [](CacheFolder& subject) { subject.CreateWhenMissing(); }, true},
        {"FoundThereBeforeTheLauncherMadeIt",
         [&](CacheFolder& subject) {
             fs::create_directories(cache);
             subject.CreateWhenMissing();
         },
         false},
        {"MarkIsALink",
         [&](CacheFolder&) {
             Support::WriteFile(elsewhere / "file", "");
             fs::create_directories(cache);
             fs::create_symlink(elsewhere / "file", marker(cache));
         },
         false},
        {"MarkIsAFolder", [&](CacheFolder&) { fs::create_directories(marker(cache)); }, false},
        {"LinkToAFolderTheLauncherMade",
         [&](CacheFolder&) {
             CacheFolder(elsewhere.string(), folders).CreateWhenMissing();
             fs::create_directories(cache.parent_path());
             fs::create_directory_symlink(elsewhere, cache);
         },
         false},
        {"NoFolder", [](CacheFolder&) {}, false},
    };
    for (const auto& c : cases) {
        fs::remove_all(cache);
        fs::remove_all(elsewhere);
        CacheFolder subject(cache.string(), folders);
        c.make(subject);
        EXPECT_EQ(subject.IsLaunchersOwn(), c.own) << c.name;
        if (!fs::exists(cache)) {
            continue;
        }
        const auto opened = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
        fs::permissions(cache, opened);
        subject.KeepPrivate();
        EXPECT_EQ(fs::status(cache).permissions() & fs::perms::all, c.own ? fs::perms::owner_all : opened)
            << c.name;
    }
}

// Whatever stands at the installed list's name in a folder of the launcher's own goes with the rest: a folder
// there must not stop the deletion that a rebuild needs.
TEST(CacheFolderTest, AFolderInTheInstalledListsPlaceIsDeletedWithTheCache) {
    const Support::ScratchFolder scratch;
    const auto folders = FakeKnownFolders::In(scratch.Path());
    const fs::path cache = fs::path(folders->common_) / "Studio/Game";
    CacheFolder subject(cache.string(), folders);
    subject.CreateWhenMissing();
    Support::WriteFile(cache / Corvane::Fenwick::LauncherFiles::InstalledList / "inside", "");
    Support::WriteFile(cache / Corvane::Fenwick::LauncherFiles::GameDataFolder / "a.txt", "");
    EXPECT_NO_THROW(subject.Delete());
    EXPECT_FALSE(fs::exists(cache));
}

}  // namespace
