// The salts the launcher remembers between runs: one per game, kept in the launcher's own folder under the
// user's cache root, replaced whole, and never written through a link. What stands in a hint's place and
// what it costs a launch are the launch sequence's tests.
#include "services/CatalogHints.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "FakeKnownFolders.h"
#include "support/Scratch.h"

namespace {

namespace fs = std::filesystem;
using Corvane::Fenwick::CatalogHints;
using Corvane::LarkspurCommon::ProtectedFileSalt;

std::string Read(const fs::path& path) {
    const auto bytes = Support::ReadFile(path);
    return {bytes.begin(), bytes.end()};
}

TEST(CatalogHints, EachGameKeepsItsOwnSaltUnderTheLaunchersCacheFolder) {
    Support::ScratchFolder scratch;
    const auto folders = FakeKnownFolders::In(scratch.Path());
    const auto hints = CatalogHints::ForUser(*folders);
    ASSERT_NE(hints, nullptr);
    const std::string first = "/games/first/";
    const std::string second = "/games/second/";
    EXPECT_EQ(fs::path(hints->PathFor(first)).parent_path(),
              fs::path(folders->CommonApplicationDataFolder()) / "fenwick" / "catalog-hints");
    EXPECT_NE(hints->PathFor(first), hints->PathFor(second));

    const ProtectedFileSalt one = {0xff, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0x7e};
    ProtectedFileSalt two = one;
    two[0] = 0x10;
    EXPECT_EQ(hints->Read(first), std::nullopt) << "nothing remembered yet, and no folder for it";
    hints->Remember(first, one);
    hints->Remember(second, two);
    EXPECT_EQ(hints->Read(first), one);
    EXPECT_EQ(hints->Read(second), two);
    EXPECT_EQ(Read(hints->PathFor(first)), "ff000102030405060708090a0b0c0d7e");
    hints->Remember(first, two);
    EXPECT_EQ(hints->Read(first), two);
    // Only the hints themselves: the replacement left nothing beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(hints->PathFor(first)).parent_path()),
                            fs::directory_iterator()),
              2);
}

TEST(CatalogHints, AHintReplacesALinkInsteadOfWritingThroughIt) {
    Support::ScratchFolder scratch;
    CatalogHints hints((scratch / "hints").string());
    const ProtectedFileSalt salt = {1, 2, 3};
    fs::create_directories(scratch / "hints");
    Support::WriteFile(scratch / "target", "not to be touched");
    fs::create_symlink(scratch / "target", hints.PathFor("/game/"));
    hints.Remember("/game/", salt);
    EXPECT_FALSE(fs::is_symlink(hints.PathFor("/game/")));
    EXPECT_EQ(hints.Read("/game/"), salt);
    EXPECT_EQ(Read(scratch / "target"), "not to be touched");
}

TEST(CatalogHints, ANowhereToRememberIsNoError) {
    Support::ScratchFolder scratch;
    Support::WriteFile(scratch / "file", "a file where the folder would be");
    CatalogHints hints((scratch / "file" / "hints").string());
    EXPECT_NO_THROW(hints.Remember("/game/", ProtectedFileSalt{}));
    EXPECT_EQ(hints.Read("/game/"), std::nullopt);
}

}  // namespace
