/*
 * Checks the disk-space verdict of WindowsFileSystemDiag in two ways. Judge is fed drive presence,
 * write access, free bytes and a requirement in megabytes, and each row of a table gives the
 * DiskCheckResult it must return. DiskCheck is then run on a real scratch folder and returns the
 * verdict as an int. The table fixes the order in which the facts win: a missing drive comes
 * first, then space, then access. A folder that does not exist yet is judged by the folder that
 * will hold it, and the check itself creates nothing.
 */
#include "services/WindowsFileSystemDiag.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/Scratch.h"

namespace Corvane::Fenwick {
namespace {

TEST(DiskCheckTest, VerdictFromTheFacts) {
    // The unit of requiredMB, 1024 × 1024 bytes, so a requirement of 100 is met only by more than
    // 104857600 free bytes.
    constexpr std::int64_t MB = 1048576;
    // The extremes let the table check that converting megabytes to bytes cannot wrap: max / MB +
    // 1 megabytes is more bytes than int64 holds, and min / MB - 1 is fewer than it holds.
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        bool drive, access;
        std::int64_t freeBytes, requiredMB;
        DiskCheckResult result;
    };
    // Reading the rows: zero free bytes never meets a zero requirement, while a negative
    // requirement is met even by zero free bytes. A row without access but with exactly 100 MB
    // still reports NotEnoughSpace, so space is judged before access.
    const std::vector<Case> cases = {
        {true, true, 100 * MB + 1, 100, DiskCheckResult::Ok},
        {true, true, 100 * MB, 100, DiskCheckResult::NotEnoughSpace},  // strictly more is needed
        {true, true, 1, 0, DiskCheckResult::Ok},
        {true, true, 0, 0, DiskCheckResult::NotEnoughSpace},
        {true, false, 100 * MB + 1, 100, DiskCheckResult::AccessDenied},
        {true, false, 100 * MB, 100, DiskCheckResult::NotEnoughSpace},  // space before access
        {false, true, max, 0, DiskCheckResult::DriveNotFound},
        {true, true, max, max, DiskCheckResult::NotEnoughSpace},  // no overflow into a small requirement
        {true, true, max, max / MB + 1, DiskCheckResult::NotEnoughSpace},
        {true, true, 5, -1, DiskCheckResult::Ok},
        {true, true, 0, min / MB, DiskCheckResult::Ok},  // no overflow into a large requirement either
        {true, true, 0, min / MB - 1, DiskCheckResult::Ok},
        {true, false, 0, min, DiskCheckResult::AccessDenied},
    };
    // The streamed pair of free bytes and requirement names the failing row, since rows have no
    // labels.
    for (const auto& c : cases) {
        EXPECT_EQ(WindowsFileSystemDiag::Judge(c.drive, c.access, c.freeBytes, c.requiredMB), c.result)
            << c.freeBytes << " / " << c.requiredMB;
    }
}

TEST(DiskCheckTest, ChecksTheRealDriveOfAFolder) {
    Support::ScratchFolder folder;
    WindowsFileSystemDiag diag;
    // DiskCheck returns the enum value as an int, hence the casts. Zero megabytes only asks for at
    // least one free byte on the scratch drive, and the largest requirement can never be met.
    EXPECT_EQ(diag.DiskCheck(folder.Path().string(), 0), static_cast<int>(DiskCheckResult::Ok));
    EXPECT_EQ(diag.DiskCheck(folder.Path().string(), std::numeric_limits<std::int64_t>::max()),
              static_cast<int>(DiskCheckResult::NotEnoughSpace));
}

// A fresh account has no cache root yet: the check judges the folder it will be made in.
TEST(DiskCheckTest, AFolderNotYetMadeIsJudgedByTheFolderThatWillHoldIt) {
    Support::ScratchFolder folder;
    WindowsFileSystemDiag diag;
    // The second path is several levels deep and ends in a separator, so both a trailing slash and
    // a chain of missing folders must lead back to the scratch folder.
    for (const auto& missing : {folder / "missing", folder / "not" / "yet" / "there/"}) {
        EXPECT_EQ(diag.DiskCheck(missing.string(), 0), static_cast<int>(DiskCheckResult::Ok)) << missing;
        EXPECT_EQ(diag.DiskCheck(missing.string(), std::numeric_limits<std::int64_t>::max()),
                  static_cast<int>(DiskCheckResult::NotEnoughSpace))
            << missing;
        // Judging a missing folder must leave the file system as it found it.
        EXPECT_FALSE(std::filesystem::exists(missing)) << "the check creates nothing";
    }
    Support::WriteFile(folder / "file", "x");
    // Below a regular file no folder can ever be made, so the check throws instead of giving a
    // verdict.
    EXPECT_THROW(diag.DiskCheck((folder / "file" / "below").string(), 0), std::exception);
}

}  // namespace
}  // namespace Corvane::Fenwick
