// The temporary files an interrupted extraction leaves behind: what counts as one, and their removal.
#include "packages/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/Scratch.h"

namespace Tessel::Package::Core {
namespace {

namespace fs = std::filesystem;

// Every name the library makes must be recognised as its own. Each string in the second list is
// rejected because it differs from that form in one way: an uppercase or non-hex digit, fifteen or
// seventeen digits instead of sixteen, a missing leading dot, a shortened suffix, an extra prefix,
// or no ".tessel-" form at all.
TEST(TemporaryFileTest, OnlyTheLibrarysOwnNamesCount) {
    std::set<std::string> names;
    for (int i = 0; i < 100; ++i) {
        const auto name = NewTemporaryFileName();
        EXPECT_TRUE(IsTemporaryFileName(name)) << name;
        names.insert(name);
    }
    // A hundred distinct results show that names from repeated calls do not collide within one
    // run.
    EXPECT_EQ(names.size(), 100u);
    for (const auto* other :
         {"", ".tessel-.part", ".tessel-0123456789abcdef.par", ".tessel-0123456789abcdeF.part",
          ".tessel-0123456789abcdeg.part", ".tessel-0123456789abcdef0.part", "tessel-0123456789abcdef.part",
          ".tessel-0123456789abcde.part", "save.part", "x.tessel-0123456789abcdef.part"}) {
        EXPECT_FALSE(IsTemporaryFileName(other)) << other;
    }
}

// Besides real leftovers at the top and deep below, the tree holds three kinds of near-misses: a
// file whose name is almost right, a folder with a proper name, and a folder link leading to a
// leftover outside.
TEST(TemporaryFileTest, RemovalTakesOnlyLeftoversAndNeverFollowsALink) {
    Support::ScratchFolder scratch;
    const auto data = scratch / "GameData";
    const std::string leftover = ".tessel-0123456789abcdef.part";
    Support::WriteFile(data / leftover, "x");
    Support::WriteFile(data / "www/js/deep" / leftover, "x");
    Support::WriteFile(data / "www/index.html", "keep");
    Support::WriteFile(data / "www/.tessel-0123456789abcdeF.part", "keep");
    fs::create_directories(data / "www/.tessel-fedcba9876543210.part");  // a folder of that name stays
    Support::WriteFile(scratch / "outside" / leftover, "keep");
    // Removal must not descend into this link, or the leftover outside would be deleted.
    fs::create_directory_symlink(scratch / "outside", data / "link");
    // A link that bears a temporary name is removed as a link, while the file it points at stays.
    fs::create_symlink(scratch / "outside" / leftover, data / ".tessel-1111111111111111.part");

    RemoveTemporaryFiles(data);

    EXPECT_FALSE(fs::exists(fs::symlink_status(data / leftover)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(data / "www/js/deep" / leftover)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(data / ".tessel-1111111111111111.part")));
    EXPECT_TRUE(fs::exists(data / "www/index.html"));
    EXPECT_TRUE(fs::exists(data / "www/.tessel-0123456789abcdeF.part"));
    EXPECT_TRUE(fs::is_directory(data / "www/.tessel-fedcba9876543210.part"));
    EXPECT_TRUE(fs::exists(scratch / "outside" / leftover)) << "a link was followed";
    // A folder that does not exist counts as nothing to clean, not as an error.
    EXPECT_NO_THROW(RemoveTemporaryFiles(scratch / "missing"));
}

}  // namespace
}  // namespace Tessel::Package::Core
