/*
 * Checks that StampOf gives nothing for a missing file and the same stamp for an unchanged file.
 * The stamp must differ after the file is written again or another file is renamed over it.
 */
#include "platform/FileStamp.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/Scratch.h"

namespace fs = std::filesystem;

namespace {

TEST(FileStamp, SameUntilTheFileIsWrittenOrReplaced) {
    Support::ScratchFolder scratch;
    const auto file = scratch / "data.bin";
    EXPECT_FALSE(Platform::StampOf(file).has_value());

    Support::WriteFile(file, "first");
    const auto first = Platform::StampOf(file);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(Platform::StampOf(file), first);
    EXPECT_EQ(first->size, 5);

    Support::WriteFile(file, "written again");
    EXPECT_NE(Platform::StampOf(file), first);

    const auto again = Platform::StampOf(file);
    Support::WriteFile(scratch / "new.bin", "other");
    // The rename puts a different file at the same path.
    fs::rename(scratch / "new.bin", file);
    EXPECT_NE(Platform::StampOf(file), again);
}

}  // namespace
