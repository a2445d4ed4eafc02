/*
 * Tests the descriptor helpers CompareAt, CopyPrefix and the owning UniqueFd. The tests check the
 * first two against slices of one patterned 300000-byte file written to a scratch folder. Both
 * helpers report errors as errno values they return, with 0 for success. The UniqueFd tests check
 * that closing or replacing the owned descriptor really closes it, using IsOpen, and that an
 * emptied owner has nothing left to close.
 */
#include "platform/FileDescriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>

#include "support/Scratch.h"

namespace {

TEST(FileDescriptors, CompareAtSeesEveryByteAndTheEnd) {
    Support::ScratchFolder scratch;
    // A cycle of 23 letters lines up with no power-of-two block size, so bytes taken from a wrong
    // block would not match.
    std::string content(300000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>('a' + i % 23);
    }
    Support::WriteFile(scratch / "f", content);
    const Platform::UniqueFd file(::open((scratch / "f").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(file.Get(), 0);
    const std::string last = content.substr(content.size() - 5);
    std::string wrongLast = last;
    // Flipping the lowest bit always gives a different byte, e.g. 'c' becomes 'b'.
    wrongLast.back() ^= 1;
    struct Case {
        const char* label;
        std::string data;
        std::int64_t offset;
        bool atEnd;
        bool same;
    };
    // With atEnd set, the file must end right after the data. This is why a 200000-byte prefix
    // fails when taken for the whole file, and why empty data one byte before the end fails. The
    // middle piece, bytes 131000 to 132999, straddles byte 131072.
    const Case cases[] = {
        {"the whole file", content, 0, true, true},
        {"a prefix, the end not asked", content.substr(0, 200000), 0, false, true},
        {"a prefix taken for the whole", content.substr(0, 200000), 0, true, false},
        {"the whole file but its last byte", content.substr(0, content.size() - 1) + wrongLast.back(), 0,
         true, false},
        {"more than the file holds", content + "x", 0, true, false},
        {"its tail", last, static_cast<std::int64_t>(content.size() - 5), true, true},
        {"its tail, one byte wrong", wrongLast, static_cast<std::int64_t>(content.size() - 5), true, false},
        {"a middle piece over a read boundary", content.substr(131000, 2000), 131000, false, true},
        {"nothing, at the end", "", static_cast<std::int64_t>(content.size()), true, true},
        {"nothing, before the end", "", static_cast<std::int64_t>(content.size() - 1), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Starting from the opposite of the expected answer proves CompareAt writes same.
        bool same = !c.same;
        EXPECT_EQ(Platform::CompareAt(file.Get(), reinterpret_cast<const std::uint8_t*>(c.data.data()),
                                      c.data.size(), c.offset, c.atEnd, same),
                  0);
        EXPECT_EQ(same, c.same);
    }
    bool same = true;
    // Reading a directory descriptor fails with EISDIR, which CompareAt must pass back unchanged.
    const Platform::UniqueFd folder(::open(scratch.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(Platform::CompareAt(folder.Get(), reinterpret_cast<const std::uint8_t*>("x"), 1, 0, true, same),
              EISDIR);
}

TEST(FileDescriptors, CopyPrefixCopiesExactlyTheFirstBytes) {
    Support::ScratchFolder scratch;
    std::string content(300000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>('a' + i % 23);
    }
    Support::WriteFile(scratch / "from", content);
    const Platform::UniqueFd from(::open((scratch / "from").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(from.Get(), 0);
    // The lengths cover nothing, one byte, one byte past 131072, and the whole file. The same
    // source descriptor serves every length, so each copy must come from the file's start rather
    // than from wherever the last one left off.
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{131073}, content.size()}) {
        SCOPED_TRACE(length);
        const auto to = scratch / ("to" + std::to_string(length));
        // O_EXCL makes each length write into a new, empty file.
        const Platform::UniqueFd file(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_GE(file.Get(), 0);
        EXPECT_EQ(Platform::CopyPrefix(from.Get(), file.Get(), static_cast<std::int64_t>(length)), 0);
        EXPECT_EQ(Support::ReadText(to), content.substr(0, length));
    }
    const Platform::UniqueFd file(
        ::open((scratch / "short").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    // Asking for one byte more than the source holds must fail with EIO.
    EXPECT_EQ(Platform::CopyPrefix(from.Get(), file.Get(), static_cast<std::int64_t>(content.size() + 1)),
              EIO);
}

// Whether fd names an open descriptor of this process.
bool IsOpen(int fd) {
    // F_GETFD fails with EBADF only for a number that names no open descriptor, so any other
    // outcome counts as open.
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

TEST(FileDescriptors, CloseReportsTheErrorAndLeavesNothingToCloseAgain) {
    Support::ScratchFolder scratch;
    Support::WriteFile(scratch / "f", "x");
    const int file = ::open((scratch / "f").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    struct Case {
        const char* label;
        int fd;
        int error;
    };
    // INT_MAX names no descriptor, so closing it fails with EBADF. An owner holding -1 has nothing
    // to close and reports 0.
    const Case cases[] = {
        {"an open file", file, 0},
        {"a number that names nothing", INT_MAX, EBADF},
        {"nothing held", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Platform::UniqueFd fd(c.fd);
        // Even a failed Close leaves the owner empty, so the second Close has nothing to do and
        // returns 0.
        EXPECT_EQ(fd.Close(), c.error);
        EXPECT_EQ(fd.Get(), -1);
        // -1 is never an open descriptor, so there is nothing to check for it.
        if (c.fd >= 0) {
            EXPECT_FALSE(IsOpen(c.fd));
        }
        EXPECT_EQ(fd.Close(), 0);
    }
}

TEST(FileDescriptors, AssigningClosesTheDescriptorHeldBefore) {
    Support::ScratchFolder scratch;
    Support::WriteFile(scratch / "f", "x");
    const int first = ::open((scratch / "f").c_str(), O_RDONLY | O_CLOEXEC);
    const int second = ::open((scratch / "f").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    Platform::UniqueFd fd(first);
    // Move assignment must close the descriptor held before and take over the new one.
    fd = Platform::UniqueFd(second);
    EXPECT_FALSE(IsOpen(first));
    EXPECT_TRUE(IsOpen(second));
    EXPECT_EQ(fd.Get(), second);
    // Assigning an empty owner closes the descriptor it held.
    fd = Platform::UniqueFd();
    EXPECT_FALSE(IsOpen(second));
}

}  // namespace
