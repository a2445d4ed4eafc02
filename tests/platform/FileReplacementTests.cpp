#include "platform/FileReplacement.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/Scratch.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path) {
    const auto bytes = Support::ReadFile(path);
    return {bytes.begin(), bytes.end()};
}

std::size_t EntriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(FileReplacementTest, CreatesAndReplacesWholeFiles) {
    Support::ScratchFolder scratch;
    const auto path = (scratch / "list.json").string();
    Platform::ReplaceFileContent(path, "first, longer content");
    EXPECT_EQ(Read(path), "first, longer content");
    Platform::ReplaceFileContent(path, "second");
    EXPECT_EQ(Read(path), "second");
    Platform::ReplaceFileContent(path, "");
    EXPECT_EQ(Read(path), "");
    EXPECT_EQ(EntriesIn(scratch.Path()), 1u) << "no temporary file is left behind";
}

TEST(FileReplacementTest, AMissingFolderFailsAndCreatesNothing) {
    Support::ScratchFolder scratch;
    const auto path = (scratch / "missing/list.json").string();
    EXPECT_THROW(Platform::ReplaceFileContent(path, "x"), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(scratch / "missing"));
}

TEST(FileReplacementTest, AFailedReplacementLeavesWhatWasThere) {
    Support::ScratchFolder scratch;
    Support::WriteFile(scratch / "taken/inside.txt", "kept");
    try {
        Platform::ReplaceFileContent((scratch / "taken").string(), "x");
        FAIL() << "a folder cannot be replaced by a file";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.path1(), scratch / "taken");
    }
    EXPECT_EQ(Read(scratch / "taken/inside.txt"), "kept");
    EXPECT_EQ(EntriesIn(scratch.Path()), 1u);
}

TEST(FileReplacementTest, ALinkAtThePathIsReplacedNotWrittenThrough) {
    Support::ScratchFolder scratch;
    Support::WriteFile(scratch / "target.txt", "target");
    fs::create_symlink(scratch / "target.txt", scratch / "list.json");
    Platform::ReplaceFileContent((scratch / "list.json").string(), "new");
    EXPECT_FALSE(fs::is_symlink(scratch / "list.json"));
    EXPECT_EQ(Read(scratch / "list.json"), "new");
    EXPECT_EQ(Read(scratch / "target.txt"), "target");
}

}  // namespace
