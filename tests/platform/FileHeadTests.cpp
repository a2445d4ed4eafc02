#include "platform/FileHead.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/Scratch.h"

namespace fs = std::filesystem;

namespace {

// A look at a file's first bytes takes only what a regular file holds, and nothing that stands in its place
// may hold the caller up or lead it elsewhere: a FIFO without a writer, a device that never ends, a link.
TEST(FileHeadTest, OnlyARegularFileGivesItsFirstBytes) {
    Support::ScratchFolder scratch;
    Support::WriteFile(scratch / "long", "0123456789abcdef");
    Support::WriteFile(scratch / "short", "0123");
    Support::WriteFile(scratch / "empty", "");
    fs::create_directories(scratch / "folder");
    ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);
    fs::create_symlink(scratch / "long", scratch / "link");
    fs::create_symlink(scratch / "missing", scratch / "dangling");

    struct Case {
        std::string path;
        std::optional<std::string> head;
    };
    const Case cases[] = {
        {(scratch / "long").string(), "01234567"},
        {(scratch / "short").string(), "0123"},
        {(scratch / "empty").string(), ""},
        {(scratch / "missing").string(), std::nullopt},
        {(scratch / "folder").string(), std::nullopt},
        {(scratch / "fifo").string(), std::nullopt},
        {(scratch / "link").string(), std::nullopt},
        {(scratch / "dangling").string(), std::nullopt},
        {"/dev/zero", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Platform::ReadFileHead(c.path, 8), c.head) << c.path;
    }
}

}  // namespace
