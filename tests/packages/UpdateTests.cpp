// Incremental update: only missing files, files of another size and files of another digest are written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <optional>

#include "PackageTestSupport.h"
#include "platform/BrotliDecodeStream.h"
#include "platform/MemoryStream.h"

namespace {

using namespace PackageTests;
using Support::PackageEntry;
using Tessel::Package::Core::TarArchiveReader;
using Tessel::Package::Core::Managers::PackageReader;
namespace fs = std::filesystem;

// Files the update writes take EntryTime. Files it leaves alone keep LocalTime. So a file's
// modification time shows which of the two happened.
constexpr std::int64_t EntryTime = 1600000000;
constexpr std::int64_t LocalTime = 1300000000;

// lstat does not follow a link. An unchanged inode shows the file was neither replaced nor written
// again through a new file.
ino_t InodeOf(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_ino;
}

// Sets access and modification time to the same seconds. A failed ASSERT here ends only this
// helper, not the calling test.
void SetTime(const fs::path& path, std::int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(Update, WritesOnlyWhatDiffers) {
    Support::ScratchFolder scratch;
    const auto out = scratch / "out";
    Support::WriteFile(out / "same.txt", "same content");
    Support::WriteFile(out / "same-size.txt", "version AAA");
    Support::WriteFile(out / "other-size.txt", "short");
    Support::WriteFile(out / "extra.txt", "not in the package");
    Support::WriteFile(out / "zero.txt", "emptied, as the entry is empty");
    Support::WriteFile(out / "zero-already.txt", "");
    for (const char* name :
         {"same.txt", "same-size.txt", "other-size.txt", "extra.txt", "zero.txt", "zero-already.txt"}) {
        SetTime(out / name, LocalTime);
    }
    // The inodes are kept so the test can show that equal files are left in place rather than
    // replaced by equal copies.
    const auto sameInode = InodeOf(out / "same.txt");
    const auto zeroInode = InodeOf(out / "zero-already.txt");
    // extra.txt is not in the package, so the update must not delete or touch it.
    Update(scratch,
           Support::MakeTar({
               PackageEntry::File("same.txt", "same content", EntryTime),
               PackageEntry::File("same-size.txt", "version BBB", EntryTime),
               PackageEntry::File("other-size.txt", "a longer text", EntryTime),
               PackageEntry::File("new/deep/missing.txt", "created", EntryTime),
               PackageEntry::File("zero.txt", "", EntryTime),
               PackageEntry::File("zero-missing.txt", "", EntryTime),
               PackageEntry::File("zero-already.txt", "", EntryTime),
           }),
           out);
    EXPECT_EQ(ReadText(out / "same.txt"), "same content");
    EXPECT_EQ(MTimeOf(out / "same.txt"), LocalTime);
    EXPECT_EQ(InodeOf(out / "same.txt"), sameInode);
    // same-size.txt has the entry's length but other bytes, so equal size alone must not count as
    // up to date.
    EXPECT_EQ(ReadText(out / "same-size.txt"), "version BBB");
    EXPECT_EQ(MTimeOf(out / "same-size.txt"), EntryTime);
    EXPECT_EQ(ReadText(out / "other-size.txt"), "a longer text");
    EXPECT_EQ(MTimeOf(out / "other-size.txt"), EntryTime);
    EXPECT_EQ(ReadText(out / "new/deep/missing.txt"), "created");
    EXPECT_EQ(MTimeOf(out / "new/deep/missing.txt"), EntryTime);
    EXPECT_EQ(ReadText(out / "extra.txt"), "not in the package");
    EXPECT_EQ(MTimeOf(out / "extra.txt"), LocalTime);
    // An empty entry leaves an empty file, as a full extraction would; one that is empty already is kept.
    EXPECT_TRUE(fs::is_regular_file(out / "zero.txt"));
    EXPECT_EQ(fs::file_size(out / "zero.txt"), 0u);
    EXPECT_TRUE(fs::is_regular_file(out / "zero-missing.txt"));
    EXPECT_EQ(fs::file_size(out / "zero-missing.txt"), 0u);
    EXPECT_EQ(InodeOf(out / "zero-already.txt"), zeroInode);
    EXPECT_EQ(MTimeOf(out / "zero-already.txt"), LocalTime);
}

// A file of the entry's size is compared byte for byte: one byte that differs anywhere gets the entry
// written, and an equal file keeps its inode and its time. The sizes straddle the pieces a file is read in
// (128 KiB), and the largest lies past what is held in memory (4 MiB), so it is compared as it streams, and a
// difference past its first block is written from the file's equal part and the rest of the stream.
TEST(Update, SameSizeFilesAreComparedToTheLastByte) {
    // Large is 5 MiB plus 3 bytes. The sizes are one byte, exactly one 128 KiB piece, one piece
    // plus a byte, 300000 (two pieces and 37856 bytes), and Large.
    constexpr std::size_t Large = (5 << 20) + 3;
    const std::vector<std::size_t> sizes = {1, 128 << 10, (128 << 10) + 1, 300000, Large};
    Support::ScratchFolder scratch;
    for (const std::size_t size : sizes) {
        Support::Bytes entry(size);
        for (std::size_t i = 0; i < size; ++i) {
            entry[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
        }
        const auto package = scratch / ("p" + std::to_string(size) + ".pak");
        Support::WriteFile(
            package, Support::PackTar(Support::MakeTar({PackageEntry::File("f.bin", entry, EntryTime)})));
        // nullopt means the file on disk is equal. The other values change the first, the middle
        // or the last byte.
        std::vector<std::optional<std::size_t>> differences = {std::nullopt, 0, size / 2, size - 1};
        if (size == Large) {
            // 4 MiB + 12345 lies past the held limit. The equal part before the difference is then
            // longer than what is held in memory.
            differences.emplace_back(std::size_t{(4 << 20) + 12345});
        }
        for (const auto& at : differences) {
            SCOPED_TRACE("size " + std::to_string(size) + ", " +
                         (at ? "differs at " + std::to_string(*at) : std::string("equal")));
            const auto out =
                scratch / ("out-" + std::to_string(size) + "-" + (at ? std::to_string(*at) : "eq"));
            Support::Bytes onDisk = entry;
            if (at) {
                // XOR with 0x40 always changes the byte, so the file differs at exactly this
                // offset.
                onDisk[*at] ^= 0x40;
            }
            Support::WriteFile(out / "f.bin", onDisk);
            SetTime(out / "f.bin", LocalTime);
            const auto inode = InodeOf(out / "f.bin");
            PackageReader(package.string()).UpdateFromArchiveAsync(out.string()).get();
            EXPECT_TRUE(Support::ReadFile(out / "f.bin") == entry);
            EXPECT_EQ(MTimeOf(out / "f.bin"), at ? EntryTime : LocalTime);
            if (!at) {
                // Only an equal file must keep its inode. A changed one may be replaced by a new
                // file.
                EXPECT_EQ(InodeOf(out / "f.bin"), inode);
            }
            // Nothing but f.bin may remain, so no temporary file is left after either outcome.
            EXPECT_EQ(AllPaths(out), std::set<std::string>{"f.bin"});
        }
    }
}

// Entries held in memory reuse the memory of entries already written: many of them, of many sizes and
// together several times what is reused, each missing, changed at one byte or equal on disk, must each end
// with exactly their own bytes.
TEST(Update, ManyHeldEntriesEachEndWithTheirOwnBytes) {
    // Because 6 is a multiple of 3, each size always meets the same disk state. Sizes 1 and 300000
    // are always missing, 4095 and 1300000 changed, and 65537 and 2900000 equal. With 15 entries
    // per size, that is about 65 MiB in all.
    const std::size_t sizes[] = {1, 4095, 65537, 300000, 1300000, 2900000};
    constexpr int Entries = 90;
    Support::ScratchFolder scratch;
    const auto out = scratch / "out";
    std::vector<PackageEntry> entries;
    std::vector<Support::Bytes> contents;
    for (int i = 0; i < Entries; ++i) {
        Support::Bytes bytes(sizes[i % std::size(sizes)]);
        for (std::size_t j = 0; j < bytes.size(); ++j) {
            // The bytes depend on i, so two entries of one size differ. Reused memory that still
            // held an earlier entry's bytes would show in the comparison.
            bytes[j] = static_cast<std::uint8_t>(j * 31 + static_cast<std::size_t>(i) * 101 + (j >> 11));
        }
        const std::string name = "d/f" + std::to_string(i);
        if (i % 3 == 1) {
            Support::Bytes changed = bytes;
            changed[changed.size() / 2] ^= 0x21;
            Support::WriteFile(out / name, changed);
        } else if (i % 3 == 2) {
            Support::WriteFile(out / name, bytes);
        }
        entries.push_back(PackageEntry::File(name, bytes, EntryTime));
        contents.push_back(std::move(bytes));
    }
    const auto package = scratch / "many.pak";
    Support::WriteFile(package, Support::PackTar(Support::MakeTar(entries), "", "", 1));
    PackageReader(package.string()).UpdateFromArchiveAsync(out.string()).get();
    for (int i = 0; i < Entries; ++i) {
        EXPECT_TRUE(Support::ReadFile(out / ("d/f" + std::to_string(i))) ==
                    contents[static_cast<std::size_t>(i)])
            << "entry " << i;
    }
}

// An update creates only regular files. The empty folder, the symbolic link and the hard link all
// leave no path behind.
TEST(Update, FoldersAndLinksCreateNothing) {
    Support::ScratchFolder scratch;
    const auto out = scratch / "out";
    fs::create_directories(out);
    Update(scratch,
           Support::MakeTar({PackageEntry::Folder("empty/"), PackageEntry::File("a.txt", "A"),
                             PackageEntry::Symlink("l", "a.txt"), PackageEntry::Hardlink("h", "a.txt")}),
           out);
    EXPECT_EQ(AllPaths(out), (std::set<std::string>{"a.txt"}));
}

// A package holding only a folder creates no destination. A file creates every missing level of
// the destination and of its own path.
TEST(Update, DestinationIsCreatedOnlyForAFile) {
    Support::ScratchFolder scratch;
    Update(scratch, Support::MakeTar({PackageEntry::Folder("empty/")}), scratch / "none");
    EXPECT_FALSE(fs::exists(scratch / "none"));
    Update(scratch, Support::MakeTar({PackageEntry::File("a/b.txt", "B")}), scratch / "made" / "here");
    EXPECT_EQ(ReadText(scratch / "made" / "here" / "a" / "b.txt"), "B");
}

// A leading "/" still lands below the destination, and a backslash splits the name into folders.
// Characters such as ':', '*' and '?' are kept as they are.
TEST(Update, NamesKeepTheirCharactersAndLeadingSeparatorsStayBelow) {
    Support::ScratchFolder scratch;
    const auto out = scratch / "out";
    Update(scratch,
           Support::MakeTar({PackageEntry::File("/rooted.txt", "r"),
                             PackageEntry::File("\\back\\slash.txt", "b"),
                             PackageEntry::File("a:b*c?.txt", "s")}),
           out);
    EXPECT_EQ(ReadText(out / "rooted.txt"), "r");
    EXPECT_EQ(ReadText(out / "back" / "slash.txt"), "b");
    EXPECT_EQ(ReadText(out / "a:b*c?.txt"), "s");
}

// Entries are handled in order. first.txt is already written when the bad name fails, and
// after.txt is never reached. "../gamedata" differs from the destination "GameData" only in case,
// so on a case-sensitive system it names a sibling folder.
TEST(Update, OutsideNamesFailAfterEarlierEntriesWereUpdated) {
    for (const std::string name :
         {"../escape.txt", "sub/../../escape.txt", "..\\escape.txt", "../gamedata/x.txt"}) {
        SCOPED_TRACE(name);
        Support::ScratchFolder scratch;
        Sentinel sentinel(scratch);
        EXPECT_ANY_THROW(
            Update(scratch,
                   Support::MakeTar({PackageEntry::File("first.txt", "1"), PackageEntry::File(name, "x"),
                                     PackageEntry::File("after.txt", "2")}),
                   sentinel.Destination()));
        EXPECT_EQ(sentinel.Escapes(), std::set<std::string>{});
        EXPECT_EQ(ReadText(sentinel.Destination() / "first.txt"), "1");
        EXPECT_FALSE(fs::exists(sentinel.Destination() / "after.txt"));
    }
}

// A folder standing where the entry's file belongs raises filesystem_error and is left in place.
TEST(Update, FolderInTheWayFails) {
    Support::ScratchFolder scratch;
    fs::create_directories(scratch / "out" / "thing");
    EXPECT_THROW(Update(scratch, Support::MakeTar({PackageEntry::File("thing", "x")}), scratch / "out"),
                 fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(scratch / "out" / "thing"));
}

// A password of only blanks, used on both sides, still reads back. An encrypted package read with
// no password, or with the password but no IV, fails.
TEST(Update, EncryptedAndBlankPasswords) {
    const auto tar = Support::MakeTar({PackageEntry::File("a.txt", "A")});
    Support::ScratchFolder scratch;
    Update(scratch, tar, scratch / "plain", " \t", "");
    EXPECT_EQ(ReadText(scratch / "plain" / "a.txt"), "A");
    Update(scratch, tar, scratch / "enc", "secret", "iv");
    EXPECT_EQ(ReadText(scratch / "enc" / "a.txt"), "A");
    Support::WriteFile(scratch / "e.pak", Support::PackTar(tar, "secret", "iv"));
    EXPECT_ANY_THROW(
        PackageReader((scratch / "e.pak").string()).UpdateFromArchiveAsync((scratch / "x").string()).get());
    EXPECT_ANY_THROW(PackageReader((scratch / "e.pak").string(), "secret")
                         .UpdateFromArchiveAsync((scratch / "x").string())
                         .get());
}

TEST(Update, ConstructorsStoreEmptyTextsForWhatIsNotGiven) {
    const PackageReader one("p.pak");
    EXPECT_EQ(one.PackagePath(), "p.pak");
    EXPECT_EQ(one.Password(), "");
    EXPECT_EQ(one.Iv(), "");
    const PackageReader two("p.pak", "pw");
    EXPECT_EQ(two.Password(), "pw");
    EXPECT_EQ(two.Iv(), "");
    const PackageReader three("p.pak", "pw", "iv");
    EXPECT_EQ(three.Iv(), "iv");
}

// A memory stream, a Brotli decoder and a tar reader, chained together, read what PackTar made.
// The workload then writes the file and its entry time from that reader alone.
TEST(Update, WorkloadRunsOverAReaderMadeByTheCaller) {
    Support::ScratchFolder scratch;
    auto packed = Support::PackTar(Support::MakeTar({PackageEntry::File("w/x.txt", "X", EntryTime)}));
    auto reader = std::make_unique<TarArchiveReader>(std::make_unique<Platform::BrotliDecodeStream>(
        std::make_unique<Platform::MemoryStream>(std::move(packed))));
    PackageReader::UpdateWorkloadAsync(std::move(reader), (scratch / "out").string()).get();
    EXPECT_EQ(ReadText(scratch / "out" / "w" / "x.txt"), "X");
    EXPECT_EQ(MTimeOf(scratch / "out" / "w" / "x.txt"), EntryTime);
}

// A missing package fails with filesystem_error, not some other error type.
TEST(Update, MissingPackageFails) {
    Support::ScratchFolder scratch;
    EXPECT_THROW(PackageReader((scratch / "none.pak").string())
                     .UpdateFromArchiveAsync((scratch / "out").string())
                     .get(),
                 fs::filesystem_error);
}

// The stop is requested before the update starts, so it must fail with OperationCanceledError
// rather than finish.
TEST(Update, Cancelled) {
    Support::ScratchFolder scratch;
    Support::WriteFile(scratch / "p.pak",
                       Support::PackTar(Support::MakeTar({PackageEntry::File("a.txt", "A")})));
    std::stop_source source;
    source.request_stop();
    EXPECT_THROW(PackageReader((scratch / "p.pak").string())
                     .UpdateFromArchiveAsync((scratch / "out").string(), source.get_token())
                     .get(),
                 Platform::OperationCanceledError);
}

// Resident memory (KiB) that fn adds at its peak above what the process held before.
long PeakGrowthKiB(const std::function<void()>& fn) {
    // Reads the number after the given label in /proc/self/status, where it is given in kB. It
    // returns -1 when the label is absent.
    auto read = [](const char* field) {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind(field, 0) == 0) {
                return std::atol(line.c_str() + std::strlen(field));
            }
        }
        return -1L;
    };
    const long before = read("VmRSS:");
    // Writing "5" to clear_refs resets VmHWM to the current resident size, so the peak read
    // afterwards belongs to fn alone.
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from the current size
    fn();
    return read("VmHWM:") - before;
}

TEST(Update, MemoryDoesNotGrowWithTheEntry) {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer keeps shadow memory beside every byte the program touches, so the peak measured
    // here is the sanitizer's, not the extraction's.
    GTEST_SKIP() << "The thread sanitizer's shadow memory makes the peak meaningless";
#endif
    // The entry is 48 MiB and the allowed growth 28 MiB, so the update must never hold the whole
    // entry at once.
    constexpr std::size_t Size = 48 << 20;
    constexpr long LimitKiB = 28 << 10;
    struct Case {
        const char* label;
        char onDisk;  // 0: no file there; else a file of the entry's size filled with it
    };
    // '\0' + 1 is the byte 1 the entry is filled with, so "same content" is a file equal to the
    // entry.
    const Case cases[] = {{"missing", 0}, {"same content", '\0' + 1}, {"other content", 'x'}};
    Support::ScratchFolder scratch;
    const auto package = scratch / "large.pak";
    {
        // The tar is built by hand. 48 MiB is a multiple of 512, so no padding is needed between
        // the data and the end blocks. The enclosing block frees this large buffer before any
        // measurement.
        Support::Bytes tar = Support::TarHeader("large.bin", '0', Size);
        tar.resize(tar.size() + Size, 1);
        const auto end = Support::TarEnd();
        tar.insert(tar.end(), end.begin(), end.end());
        Support::WriteFile(package, Support::PackTar(tar, "", "", 1));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto out = scratch / c.label;
        if (c.onDisk != 0) {
            // The 48 MiB string is a temporary and is gone before PeakGrowthKiB reads the starting
            // size.
            Support::WriteFile(out / "large.bin", std::string(Size, c.onDisk));
        }
        const long growth = PeakGrowthKiB(
            [&] { PackageReader(package.string()).UpdateFromArchiveAsync(out.string()).get(); });
        EXPECT_LT(growth, LimitKiB);
        EXPECT_EQ(fs::file_size(out / "large.bin"), Size);
        std::ifstream written(out / "large.bin", std::ios::binary);
        // Sampling the first, middle and last bytes checks that each case, the equal one included,
        // ends with the entry's content.
        for (const std::size_t at : {std::size_t{0}, Size / 2, Size - 1}) {
            written.seekg(static_cast<std::streamoff>(at));
            EXPECT_EQ(written.get(), 1) << "at " << at;
        }
    }
}

}  // namespace
