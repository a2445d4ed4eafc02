/*
 * Tests the POSIX path helpers and the random file name generator. CombinePaths is checked against
 * a table of joins, and IsPathRooted against leading separators. FileExists and FolderExists are
 * checked against real entries made in a scratch folder. RandomFileName is checked for its 8.3
 * shape, its alphabet and uniqueness, and IsRandomFileName must accept every generated name and
 * reject near misses.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/RandomFileName.h"
#include "support/Scratch.h"

namespace {

struct CombineCase {
    const char* first;
    const char* second;
    const char* expected;
};

void PrintTo(const CombineCase& c, std::ostream* out) {
    *out << '"' << c.first << "\" + \"" << c.second << '"';
}

class CombinePathsTest : public ::testing::TestWithParam<CombineCase> {};

TEST_P(CombinePathsTest, Joins) {
    const auto& c = GetParam();
    EXPECT_EQ(Platform::CombinePaths(c.first, c.second), c.expected) << c.first << " + " << c.second;
}

// A rooted second part replaces the first, so a/b with /c gives /c. A separator is added only when
// the first part lacks one, and an empty part yields the other. Nothing is normalised: doubled
// separators, .. and leading blanks stay, and C:/x is not rooted.
INSTANTIATE_TEST_SUITE_P(Table, CombinePathsTest,
                         ::testing::Values(CombineCase{"a", "b", "a/b"}, CombineCase{"a/", "b", "a/b"},
                                           CombineCase{"/opt/game/", "nw", "/opt/game/nw"},
                                           CombineCase{"", "b", "b"}, CombineCase{"a", "", "a"},
                                           CombineCase{"", "", ""}, CombineCase{"a/b", "/c", "/c"},
                                           CombineCase{"a", "/", "/"}, CombineCase{"a", "b/../c", "a/b/../c"},
                                           CombineCase{"a//", "b", "a//b"}, CombineCase{"a", " b", "a/ b"},
                                           CombineCase{"a", "C:/x", "a/C:/x"}));

// Only a leading / counts, so ./a and the empty string are relative.
TEST(PathsTest, RootedMeansBeginningWithASeparator) {
    EXPECT_TRUE(Platform::IsPathRooted("/"));
    EXPECT_TRUE(Platform::IsPathRooted("/a"));
    EXPECT_FALSE(Platform::IsPathRooted(""));
    EXPECT_FALSE(Platform::IsPathRooted("a/"));
    EXPECT_FALSE(Platform::IsPathRooted("./a"));
}

TEST(PathsTest, FileExistsOnlyForFiles) {
    Support::ScratchFolder scratch;
    Support::WriteFile(scratch / "file", "x");
    std::filesystem::create_directory(scratch / "folder");
    std::filesystem::create_symlink(scratch / "file", scratch / "link-to-file");
    std::filesystem::create_symlink(scratch / "missing", scratch / "dangling");
    const auto at = [&](const char* name) { return (scratch / name).string(); };

    EXPECT_TRUE(Platform::FileExists(at("file")));
    // Links are followed: a link to a file counts, while a dangling link does not.
    EXPECT_TRUE(Platform::FileExists(at("link-to-file")));
    EXPECT_FALSE(Platform::FileExists(""));
    // A trailing separator, or a path going on below a file, names no file.
    EXPECT_FALSE(Platform::FileExists(at("file") + "/"));
    EXPECT_FALSE(Platform::FileExists(at("folder")));
    EXPECT_FALSE(Platform::FileExists(at("missing")));
    EXPECT_FALSE(Platform::FileExists(at("dangling")));
    EXPECT_FALSE(Platform::FileExists(at("file") + "/below"));

    EXPECT_TRUE(Platform::FolderExists(at("folder")));
    EXPECT_FALSE(Platform::FolderExists(at("file")));
    EXPECT_FALSE(Platform::FolderExists(""));
}

TEST(RandomFileNameTest, EightPointThreeFromTheThirtyTwoSymbols) {
    const std::string symbols = "abcdefghijklmnopqrstuvwxyz012345";
    std::set<std::string> names;
    std::set<char> seen;
    // Eleven positions from 32 symbols give 32^11 names, so any repeat among 2000 fails the test.
    // Likewise, all 32 symbols are expected among the 22000 drawn characters.
    for (int i = 0; i < 2000; ++i) {
        const auto name = Platform::RandomFileName();
        ASSERT_EQ(name.size(), 12u) << name;
        ASSERT_EQ(name[8], '.') << name;
        for (std::size_t k = 0; k < name.size(); ++k) {
            if (k != 8) {
                ASSERT_NE(symbols.find(name[k]), std::string::npos) << name;
                seen.insert(name[k]);
            }
        }
        ASSERT_TRUE(Platform::IsRandomFileName(name)) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 2000u) << "names repeat";
    // Near misses include wrong lengths, a misplaced or doubled dot, an uppercase letter, a 6
    // outside the alphabet, a separator and a leading ..
    for (const char* other : {"", "abcdefgh.ij", "abcdefgh.ijkl", "abcdefghi.jk", "abcdefgh.ij6",
                              "abcdEfgh.ijk", "abcdefgh/ijk", "abcdefgh..jk", "../bcdefgh.ijk"}) {
        EXPECT_FALSE(Platform::IsRandomFileName(other)) << other;
    }
    EXPECT_EQ(seen.size(), symbols.size()) << "some symbols never drawn";
}

}  // namespace
