/*
 * Tests RemoveFolderTree and IsFileSystemRoot against a scratch tree and an "outside" folder
 * beside it. The tests check removal through trailing separators and links, refusal of files and
 * the root, and that a failure names the entry that would not go. They also remove deep chains
 * under a low descriptor limit, and after each removal they check that the "outside" folder still
 * exists.
 */
#include "platform/FolderRemoval.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/DeepTree.h"
#include "support/Scratch.h"

namespace fs = std::filesystem;

namespace {

class FolderRemovalTest : public ::testing::Test {
protected:
    // A tree to delete and, beside it, a folder that links inside the tree point at.
    void SetUp() override {
        // WriteFile creates the parent folders these nested paths need.
        Support::WriteFile(scratch_ / "tree/a.txt", "a");
        Support::WriteFile(scratch_ / "tree/sub/deeper/b.bin", "b");
        // An empty folder checks that removal handles folders holding nothing.
        fs::create_directories(scratch_ / "tree/empty");
        Support::WriteFile(scratch_ / "outside/keep.txt", "keep");
    }

    Support::ScratchFolder scratch_;
};

TEST_F(FolderRemovalTest, RemovesTheWholeTree) {
    Platform::RemoveFolderTree(scratch_ / "tree");
    EXPECT_FALSE(fs::exists(scratch_ / "tree"));
    EXPECT_TRUE(fs::exists(scratch_ / "outside/keep.txt"));
}

TEST_F(FolderRemovalTest, TrailingSeparatorNamesTheSameFolder) {
    // The trailing "/" must still name the folder "tree" itself.
    Platform::RemoveFolderTree((scratch_ / "tree").string() + "/");
    EXPECT_FALSE(fs::exists(scratch_ / "tree"));
}

TEST_F(FolderRemovalTest, LinksInsideTheTreeAreRemovedButNotFollowed) {
    fs::create_directory_symlink(scratch_ / "outside", scratch_ / "tree/sub/to-outside");
    fs::create_symlink(scratch_ / "outside/keep.txt", scratch_ / "tree/to-file");
    fs::create_symlink(scratch_ / "nowhere", scratch_ / "tree/dangling");

    Platform::RemoveFolderTree(scratch_ / "tree");

    // symlink_status is used so that a leftover dangling link would still count as present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch_ / "tree")));
    EXPECT_TRUE(fs::exists(scratch_ / "outside/keep.txt"));
}

TEST_F(FolderRemovalTest, ALinkGivenAsTheFolderIsRemovedAloneAndItsTargetKept) {
    fs::create_directory_symlink(scratch_ / "outside", scratch_ / "link");
    Platform::RemoveFolderTree(scratch_ / "link");
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch_ / "link")));
    EXPECT_TRUE(fs::exists(scratch_ / "outside/keep.txt"));
}

TEST_F(FolderRemovalTest, NothingThereIsNotAnError) {
    EXPECT_NO_THROW(Platform::RemoveFolderTree(scratch_ / "missing"));
}

TEST_F(FolderRemovalTest, AFileIsNotAFolder) {
    EXPECT_THROW(Platform::RemoveFolderTree(scratch_ / "tree/a.txt"), fs::filesystem_error);
    EXPECT_TRUE(fs::exists(scratch_ / "tree/a.txt"));
}

TEST_F(FolderRemovalTest, TheRootHasNoNameAndIsRefused) {
    // "/" has no file name, and neither does the empty path, so both must be refused.
    EXPECT_THROW(Platform::RemoveFolderTree("/"), fs::filesystem_error);
    EXPECT_THROW(Platform::RemoveFolderTree(""), fs::filesystem_error);
}

TEST_F(FolderRemovalTest, AFailureNamesTheEntryThatCouldNotBeRemoved) {
    // The superuser can remove entries from folders whatever their permissions, so the test cannot
    // fail there.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind the superuser";
    }
    // Without write permission on "deeper", its entries cannot be removed. The error must name
    // b.bin with permission_denied, and the file stays.
    fs::permissions(scratch_ / "tree/sub/deeper", fs::perms::owner_read | fs::perms::owner_exec);
    try {
        Platform::RemoveFolderTree(scratch_ / "tree");
        FAIL() << "expected a failure";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.path1(), scratch_ / "tree/sub/deeper/b.bin");
        EXPECT_EQ(error.code(), std::errc::permission_denied);
    }
    EXPECT_TRUE(fs::exists(scratch_ / "tree/sub/deeper/b.bin"));
}

TEST_F(FolderRemovalTest, DeepTreesNeedOnlyAFewDescriptors) {
    struct Case {
        const char* label;
        int depth;
        bool filesOnTheWay;  // a file and a link out of the tree beside every tenth folder
    };
    const Case cases[] = {{"one chain far deeper than the limit", 2000, false},
                          {"files and links along the way", 300, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string root = (scratch_ / "deep").string();
        fs::create_directories(root);
        const std::string chain = Support::DeepPath(c.depth);
        Support::MakeDeepFolders(root, chain);
        if (c.filesOnTheWay) {
            // With a depth of 300, this puts a file and an outward link in levels 10, 20 and so on
            // up to 290.
            for (int level = 10; level < c.depth; level += 10) {
                const std::string folder = root + "/" + Support::DeepPath(level);
                Support::WriteFile(folder + "/f.txt", "f");
                fs::create_directory_symlink(scratch_ / "outside", folder + "/out");
            }
        }
        {
            // Removal runs with only 64 descriptors allowed, so a 2000-level chain fails if a
            // descriptor is held for each level. The scope lifts the limit again before the
            // checks.
            const Support::ScopedDescriptorLimit limit(64);
            Platform::RemoveFolderTree(root);
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
        EXPECT_TRUE(fs::exists(scratch_ / "outside/keep.txt"));
    }
}

TEST(FileSystemRootTest, RootAndMountPointsOnly) {
    Support::ScratchFolder scratch;
    EXPECT_TRUE(Platform::IsFileSystemRoot("/"));
    EXPECT_FALSE(Platform::IsFileSystemRoot(scratch.Path()));
    EXPECT_FALSE(Platform::IsFileSystemRoot(scratch / "missing"));
    // /proc is expected to be a mount point only when /proc/self shows it is mounted.
    if (fs::exists("/proc/self")) {
        EXPECT_TRUE(Platform::IsFileSystemRoot("/proc"));
    }
}

}  // namespace
