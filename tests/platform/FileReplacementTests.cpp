/*
 * Runs each test once with ReplaceFileContent and once with ReplaceFileContentUnsynced, through a
 * value-parameterized suite. The tests check that a file is written whole, that no temporary file
 * is left beside it, that a failure keeps what was there, and that a link at the path is replaced
 * rather than written through.
 */
#include "platform/FileReplacement.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "support/Scratch.h"

namespace fs = std::filesystem;

namespace {

// Turns the bytes into a string so they compare directly with the expected text.
std::string Read(const fs::path& path) {
    const auto bytes = Support::ReadFile(path);
    return {bytes.begin(), bytes.end()};
}

// Counts what the folder holds, which shows whether a temporary file was left behind.
std::size_t EntriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Both forms replace whole or not at all; they differ only in waiting for the disk, which a test cannot see.
struct ReplacementForm {
    const char* name;
    void (*replace)(const std::string& path, std::string_view content);
};

// Lets gtest print a parameter by its name in failure messages.
void PrintTo(const ReplacementForm& form, std::ostream* out) {
    *out << form.name;
}

class FileReplacementTest : public testing::TestWithParam<ReplacementForm> {};

// The name generator appends Synced or Unsynced to each test's name.
INSTANTIATE_TEST_SUITE_P(Forms, FileReplacementTest,
                         testing::Values(ReplacementForm{"Synced", &Platform::ReplaceFileContent},
                                         ReplacementForm{"Unsynced", &Platform::ReplaceFileContentUnsynced}),
                         [](const testing::TestParamInfo<ReplacementForm>& info) { return info.param.name; });

TEST_P(FileReplacementTest, CreatesAndReplacesWholeFiles) {
    Support::ScratchFolder scratch;
    const auto path = (scratch / "list.json").string();
    GetParam().replace(path, "first, longer content");
    EXPECT_EQ(Read(path), "first, longer content");
    GetParam().replace(path, "second");
    EXPECT_EQ(Read(path), "second");
    // Empty content must still leave the file, now empty.
    GetParam().replace(path, "");
    EXPECT_EQ(Read(path), "");
    EXPECT_EQ(EntriesIn(scratch.Path()), 1u) << "no temporary file is left behind";
}

TEST_P(FileReplacementTest, AMissingFolderFailsAndCreatesNothing) {
    Support::ScratchFolder scratch;
    const auto path = (scratch / "missing/list.json").string();
    // A missing parent folder must make the call throw rather than be created.
    EXPECT_THROW(GetParam().replace(path, "x"), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(scratch / "missing"));
}

TEST_P(FileReplacementTest, AFailedReplacementLeavesWhatWasThere) {
    Support::ScratchFolder scratch;
    Support::WriteFile(scratch / "taken/inside.txt", "kept");
    try {
        // The path is a folder with content inside. The error must name that path, and the folder
        // must keep its content.
        GetParam().replace((scratch / "taken").string(), "x");
        FAIL() << "a folder cannot be replaced by a file";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.path1(), scratch / "taken");
    }
    EXPECT_EQ(Read(scratch / "taken/inside.txt"), "kept");
    // Only "taken" remains, so no temporary file survived the failure.
    EXPECT_EQ(EntriesIn(scratch.Path()), 1u);
}

TEST_P(FileReplacementTest, ALinkAtThePathIsReplacedNotWrittenThrough) {
    Support::ScratchFolder scratch;
    Support::WriteFile(scratch / "target.txt", "target");
    fs::create_symlink(scratch / "target.txt", scratch / "list.json");
    // The link entry itself is replaced by a regular file, and the file it pointed at is left
    // untouched.
    GetParam().replace((scratch / "list.json").string(), "new");
    EXPECT_FALSE(fs::is_symlink(scratch / "list.json"));
    EXPECT_EQ(Read(scratch / "list.json"), "new");
    EXPECT_EQ(Read(scratch / "target.txt"), "target");
}

}  // namespace
