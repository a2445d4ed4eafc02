// Full extraction: the rules for names, folders, files, links and the entry kinds that fail.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <map>
#include <set>

#include "PackageTestSupport.h"
#include "packages/PackageErrors.h"
#include "platform/AesCbcDecryptStream.h"
#include "platform/BrotliDecodeStream.h"
#include "platform/FolderRemoval.h"
#include "platform/Stream.h"
#include "support/DeepTree.h"

namespace {

using namespace PackageTests;
using Support::PackageEntry;
using Tessel::Package::Core::PackageUtilities;
namespace fs = std::filesystem;

std::int64_t MTimeNoFollow(const fs::path& path) {
    return MTimeOf(path);
}

// One entry list, a folder, a 70,000-byte file, a small JSON file and an empty file, is built in
// four tar forms. Each form must extract to the same files with the same sizes, contents and
// times, and the folder must get its own entry time.
TEST(Extraction, EveryTarFormWritesTheSameTree) {
    const std::vector<PackageEntry> entries = {
        PackageEntry::Folder("img/", 1500000000),
        PackageEntry::File("img/title.png", Support::Bytes(70000, 0xAB), 1600000001),
        PackageEntry::File("data/System.json", "{\"a\":1}", 1600000002),
        PackageEntry::File("empty.txt", "", 1600000003),
    };
    for (auto form :
         {Support::TarForm::Ustar, Support::TarForm::Pax, Support::TarForm::Gnu, Support::TarForm::V7}) {
        // The form's numeric value shows which round failed.
        SCOPED_TRACE(static_cast<int>(form));
        Support::ScratchFolder scratch;
        Extract(scratch, Support::MakeTar(entries, form), scratch / "out");
        const auto files = RegularFiles(scratch / "out");
        // Three, not four, because the folder entry makes no regular file.
        ASSERT_EQ(files.size(), 3u);
        EXPECT_EQ(files.at("img/title.png").size, 70000u);
        EXPECT_EQ(files.at("img/title.png").mtime, 1600000001);
        EXPECT_EQ(files.at("data/System.json").blake3, Support::Blake3Hex("{\"a\":1}"));
        EXPECT_EQ(files.at("empty.txt").size, 0u);
        EXPECT_EQ(files.at("empty.txt").mtime, 1600000003);
        // The folder's files are written after its entry is read, so its time must still hold once
        // they are all in place.
        EXPECT_EQ(MTimeNoFollow(scratch / "out" / "img"), 1500000000);
    }
}

// The name's folder segment is 120 bytes and its leaf 154, 280 bytes in all, more than a plain
// ustar header's name and prefix fields can hold. So only the forms with long-name extensions are
// tried. The Greek name checks that non-ASCII bytes pass through.
TEST(Extraction, LongAndNonAsciiNamesInEveryForm) {
    const std::string longName = "deep/" + std::string(120, 'd') + "/" + std::string(150, 'n') + ".txt";
    for (auto form : {Support::TarForm::Pax, Support::TarForm::Gnu}) {
        Support::ScratchFolder scratch;
        Extract(
            scratch,
            Support::MakeTar(
                {PackageEntry::File(longName, "long"), PackageEntry::File("img/εικόνα.png", "pic")}, form),
            scratch / "out");
        EXPECT_EQ(ReadText(scratch / "out" / longName), "long");
        EXPECT_EQ(ReadText(scratch / "out" / "img/εικόνα.png"), "pic");
    }
}

TEST(Extraction, MissingDestinationIsCreatedBeforeThePackageIsOpened) {
    Support::ScratchFolder scratch;
    const auto destination = scratch / "a" / "b" / "GameData";
    auto task = PackageUtilities::DecompressPackageToFolderAsync((scratch / "missing.pak").string(),
                                                                 destination.string(), "", "");
    // The failure comes from get(), as a filesystem error, after the whole chain a/b/GameData has
    // been made and while it is still empty.
    EXPECT_THROW(task.get(), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(destination));
    EXPECT_TRUE(fs::is_empty(destination));
}

// A longer file already at the name must be replaced whole, leaving no tail of the old content. A
// folder the package does not name must keep its file.
TEST(Extraction, ExistingFileIsReplacedAndTakesTheEntryTime) {
    Support::ScratchFolder scratch;
    Support::WriteFile(scratch / "out" / "a.txt", "an older and longer content");
    fs::create_directories(scratch / "out" / "keep");
    Support::WriteFile(scratch / "out" / "keep" / "other.txt", "untouched");
    Extract(scratch, Support::MakeTar({PackageEntry::File("a.txt", "new", 1234567890)}), scratch / "out");
    EXPECT_EQ(ReadText(scratch / "out" / "a.txt"), "new");
    EXPECT_EQ(MTimeOf(scratch / "out" / "a.txt"), 1234567890);
    EXPECT_EQ(ReadText(scratch / "out" / "keep" / "other.txt"), "untouched");
}

TEST(Extraction, SmallFilesKeepTheArchiveOrder) {
    // Small files may be written on other threads; what the archive says later still wins, and what fails
    // leaves everything before it written and nothing after it.
    struct Case {
        const char* label;
        std::vector<PackageEntry> entries;
        // Whether extraction must throw; the files map is checked either way.
        bool fails;
        std::map<std::string, std::string> files;  // what must be there afterwards
    };
    std::vector<PackageEntry> alternating;
    std::map<std::string, std::string> alternatingFiles;
    // Three hundred entries with no repeated full name: i and i % 100 pick the folder and the
    // leaf. For example i = 0 gives a/0, i = 100 gives b/0 and i = 200 gives 0, so the same leaf
    // comes back in three folders.
    for (int i = 0; i < 300; ++i) {
        const std::string name = (i % 3 == 0 ? "a/" : i % 3 == 1 ? "b/" : "") + std::to_string(i % 100);
        alternating.push_back(PackageEntry::File(name, std::to_string(i)));
        alternatingFiles[name] = std::to_string(i);
    }
    const std::vector<Case> cases = {
        {"the same name twice",
         {PackageEntry::File("x.txt", "first"), PackageEntry::File("x.txt", "second")},
         false,
         {{"x.txt", "second"}}},
        {"a hard link to a file just written",
         {PackageEntry::File("x.txt", "X"), PackageEntry::Hardlink("y.txt", "x.txt")},
         false,
         {{"x.txt", "X"}, {"y.txt", "X"}}},
        {"a file where a later entry needs a folder",
         {PackageEntry::File("x", "X"), PackageEntry::File("x/y.txt", "Y"), PackageEntry::File("z.txt", "Z")},
         true,
         {{"x", "X"}}},
        {"a folder where a later file goes",
         {PackageEntry::File("d/x.txt", "X"), PackageEntry::File("d", "D"), PackageEntry::File("z.txt", "Z")},
         true,
         {{"d/x.txt", "X"}}},
        {"names that come back across folders", alternating, false, alternatingFiles},
        {"a folder entry where a file was just written",
         {PackageEntry::File("d/x", "X"), PackageEntry::Folder("d/x/"), PackageEntry::File("d/z.txt", "Z")},
         true,
         {{"d/x", "X"}}},
        {"a folder entry below a file just written",
         {PackageEntry::File("d/x", "X"), PackageEntry::Folder("d/x/y/"), PackageEntry::File("d/z.txt", "Z")},
         true,
         {{"d/x", "X"}}},
        {"a link planted where a later file goes, in a folder the package made",
         {PackageEntry::File("d/target.txt", "T"), PackageEntry::Symlink("d/x.txt", "target.txt"),
          PackageEntry::File("d/x.txt", "X")},
         false,
         {{"d/target.txt", "T"}, {"d/x.txt", "X"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Support::ScratchFolder scratch;
        const auto out = scratch / "out";
        if (c.fails) {
            // Only a throw is required; the failing cases do not fix its type.
            EXPECT_ANY_THROW(Extract(scratch, Support::MakeTar(c.entries), out));
        } else {
            Extract(scratch, Support::MakeTar(c.entries), out);
        }
        std::map<std::string, std::string> found;
        for (const auto& [name, facts] : RegularFiles(out)) {
            found[name] = ReadText(out / name);
        }
        // The contents are compared as well as the names, so a later entry losing to an earlier
        // one or a write through a link shows up here.
        EXPECT_EQ(found, c.files);
    }
}

TEST(Extraction, EachFileIsAnnouncedWholeAtItsNameInArchiveOrder) {
    // Small files are named later than they are read; whoever hears of a file must find it complete.
    const std::string large(100000, 'L');
    const std::vector<PackageEntry> entries = {
        PackageEntry::File("a.txt", "first"), PackageEntry::File("big.bin", large),
        PackageEntry::File("d/c.txt", "third"), PackageEntry::File("a.txt", "again")};
    Support::ScratchFolder scratch;
    const auto package = scratch / "announced.pak";
    Support::WriteFile(package, Support::PackTar(Support::MakeTar(entries)));
    const auto out = scratch / "out";
    // The callback reads each named file at the moment it is announced, so a file announced before
    // all its data landed would be recorded short.
    std::vector<std::pair<std::string, std::string>> heard;
    PackageUtilities::DecompressPackageToFolderAsync(
        package.string(), out.string(), nullptr, {},
        [&](const std::string& name) { heard.emplace_back(name, ReadText(out / name)); })
        .get();
    // a.txt is announced twice, each time with the content of its own entry, so an announcement
    // must not come after the later write or before the earlier one.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"a.txt", "first"}, {"big.bin", large}, {"d/c.txt", "third"}, {"a.txt", "again"}};
    EXPECT_EQ(heard, expected);
}

TEST(Extraction, NamesAreSanitizedAndLeadingSeparatorsStayBelow) {
    Support::ScratchFolder scratch;
    // Each of the characters : * < > | " ? and the control byte 0x01 becomes one underscore. For
    // example q<a>|"b"?.txt gives q_a___b__.txt. The slash stays a separator.
    Extract(scratch,
            Support::MakeTar({PackageEntry::File("C:/x*y.txt", "drive"),
                              PackageEntry::File("q<a>|\"b\"?.txt", "q"),
                              PackageEntry::File("ctl\x01.txt", "ctl")}),
            scratch / "out");
    // On this platform "C:/" is no drive root, so its colon is replaced too.
    EXPECT_EQ(ReadText(scratch / "out" / "C_" / "x_y.txt"), "drive");
    EXPECT_EQ(ReadText(scratch / "out" / "q_a___b__.txt"), "q");
    EXPECT_EQ(ReadText(scratch / "out" / "ctl_.txt"), "ctl");
}

TEST(Extraction, OutsideNamesFailAndWhatCameBeforeStays) {
    struct Case {
        const char* label;
        std::string name;
    };
    // Two names climb out with .., one of them through a folder first. Two reach folders beside
    // the destination whose names resemble it. The last names the destination itself, which cannot
    // be written as a file.
    const std::vector<Case> cases = {
        {"parent segments", "../escape.txt"},
        {"parent segments after a folder", "sub/../../escape.txt"},
        {"sibling differing in case", "../gamedata/escape.txt"},
        {"sibling sharing a prefix", "../GameData2/escape.txt"},
        {"the destination itself as a file", "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Support::ScratchFolder scratch;
        Sentinel sentinel(scratch);
        const auto tar =
            Support::MakeTar({PackageEntry::File("first.txt", "1"), PackageEntry::File(c.name, "x"),
                              PackageEntry::File("after.txt", "2")});
        // The bad name sits between first.txt and after.txt, so the first stays written, the
        // second is never reached, and nothing lands outside.
        EXPECT_ANY_THROW(Extract(scratch, tar, sentinel.Destination()));
        EXPECT_EQ(sentinel.Escapes(), std::set<std::string>{});
        EXPECT_TRUE(fs::exists(sentinel.Destination() / "first.txt"));
        EXPECT_FALSE(fs::exists(sentinel.Destination() / "after.txt"));
    }
}

TEST(Extraction, AbsoluteNameInsideTheDestinationIsAllowed) {
    Support::ScratchFolder scratch;
    const auto destination = scratch / "out";
    // A fully qualified name below the destination is accepted and lands where the relative name
    // abs.txt would.
    Extract(scratch, Support::MakeTar({PackageEntry::File((destination / "abs.txt").string(), "abs")}),
            destination);
    EXPECT_EQ(ReadText(destination / "abs.txt"), "abs");
}

TEST(Extraction, DeepTreesTakeAFewDescriptorsAndCanBeRemoved) {
    constexpr int Depth = 2000;  // about 4,000 bytes of path, beyond what one call may name
    const std::string chain = Support::DeepPath(Depth);
    // The second case adds a folder entry for each of the 2,000 levels, each made in turn, before
    // the same single file.
    std::vector<PackageEntry> perLevel;
    for (int level = 1; level <= Depth; ++level) {
        perLevel.push_back(PackageEntry::Folder(Support::DeepPath(level) + "/"));
    }
    perLevel.push_back(PackageEntry::File(chain + "/leaf.txt", "deep"));
    struct Case {
        const char* label;
        std::vector<PackageEntry> entries;
    };
    const Case cases[] = {{"one file entry", {PackageEntry::File(chain + "/leaf.txt", "deep")}},
                          {"a folder entry at every level", perLevel}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Support::ScratchFolder scratch;
        const auto tar = Support::MakeTar(c.entries);
        // Extraction and update both run under a limit of 64 descriptors, so neither can keep one
        // open descriptor per level.
        for (const auto& out : {scratch / "extracted", scratch / "updated"}) {
            const Support::ScopedDescriptorLimit limit(64);
            if (out.filename() == "extracted") {
                Extract(scratch, tar, out);
            } else {
                Update(scratch, tar, out);
            }
            EXPECT_EQ(Support::ReadDeepFile(out.string(), chain + "/leaf.txt"), "deep");
            // Removal must also work below paths too long for one call, and the check that out is
            // gone shows it did not stop part way.
            Platform::RemoveFolderTree(out);
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

// Two thousand files in a folder 2,100 levels deep, whose path is longer than one call may name: a small
// package that both the extraction and the update must write whole. What it costs, against the same files in
// a shallow folder, is measured by the package benchmark ("deep").
TEST(Extraction, ManyEntriesDeepInOneFolder) {
    constexpr int Depth = 2100;
    constexpr int Files = 2000;
    const std::string folder = Support::DeepPath(Depth);
    std::vector<PackageEntry> entries;
    for (int i = 0; i < Files; ++i) {
        entries.push_back(PackageEntry::File(folder + "/f" + std::to_string(i), std::to_string(i)));
    }
    Support::ScratchFolder scratch;
    const auto package = scratch / "deep.pak";
    Support::WriteFile(package, Support::PackTar(Support::MakeTar(entries), "", "", 1));
    // The same package is read by full extraction and then by update, each into its own folder.
    // Only the last of the 2,000 files is read back, through ReadDeepFile, because its path is too
    // long to open in one call.
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update ? "update" : "full extraction");
        const auto out = scratch / (update ? "updated" : "extracted");
        if (update) {
            Tessel::Package::Core::Managers::PackageReader(package.string())
                .UpdateFromArchiveAsync(out.string())
                .get();
        } else {
            PackageUtilities::DecompressPackageToFolderAsync(package.string(), out.string(), "", "").get();
        }
        EXPECT_EQ(Support::ReadDeepFile(out.string(), folder + "/f" + std::to_string(Files - 1)),
                  std::to_string(Files - 1));
        Platform::RemoveFolderTree(out);
    }
}

TEST(Extraction, FolderTimesAreAppliedInnermostFirstAfterTheirContent) {
    // Small files may still be on their way when the package has moved on to other folders: a folder's time
    // must be set after they have landed in it.
    std::vector<PackageEntry> entries = {
        PackageEntry::Folder("a/", 1000000001),
        PackageEntry::Folder("a/b/", 1000000002),
        PackageEntry::File("a/b/f.txt", "f", 1000000009),
    };
    // Three hundred 3,000-byte files keep small-file writes in flight inside a/b/ while the
    // entries for c/ and c/d/ follow. If a/b's time were set before those files landed, their
    // creation would change it.
    for (int i = 0; i < 300; ++i) {
        entries.push_back(PackageEntry::File("a/b/g" + std::to_string(i), std::string(3000, 'g')));
    }
    entries.push_back(PackageEntry::Folder("c/", 1000000003));
    entries.push_back(PackageEntry::Folder("c/d/", 1000000004));
    Support::ScratchFolder scratch;
    Extract(scratch, Support::MakeTar(entries), scratch / "out");
    EXPECT_EQ(MTimeOf(scratch / "out" / "a"), 1000000001);
    EXPECT_EQ(MTimeOf(scratch / "out" / "a" / "b"), 1000000002);
    EXPECT_EQ(MTimeOf(scratch / "out" / "c"), 1000000003);
    EXPECT_EQ(MTimeOf(scratch / "out" / "c" / "d"), 1000000004);
    // The file keeps its own entry time even though folder times are set afterwards.
    EXPECT_EQ(MTimeOf(scratch / "out" / "a" / "b" / "f.txt"), 1000000009);
}

TEST(Extraction, PermissionsAndSetIdBitsAreNotApplied) {
    Support::ScratchFolder scratch;
    auto file = PackageEntry::File("run.sh", "#!/bin/sh\n");
    // 06777 holds setuid, setgid and every permission bit. The check below requires that neither
    // set-id bit nor any execute bit survive.
    file.mode = 06777;
    auto folder = PackageEntry::Folder("locked/");
    // 0500 would leave the folder unwritable to its owner before inner.txt is written into it. The
    // owner-write check below shows the mode was not applied.
    folder.mode = 0500;
    auto inner = PackageEntry::File("locked/inner.txt", "i");
    Extract(scratch, Support::MakeTar({folder, inner, file}), scratch / "out");
    struct stat st {};
    ASSERT_EQ(::stat((scratch / "out" / "run.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & (S_ISUID | S_ISGID | S_IXUSR | S_IXGRP | S_IXOTH), 0u);
    ASSERT_EQ(::stat((scratch / "out" / "locked").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
}

TEST(Extraction, LinksPointingInsideAreMade) {
    Support::ScratchFolder scratch;
    // data/l and up hold relative texts that stay inside, the second through data/../data. data/h
    // is a hard link to data/a.txt, and copy/l is a hard link to the symbolic link data/l.
    Extract(
        scratch,
        Support::MakeTar({PackageEntry::File("data/a.txt", "A"), PackageEntry::Symlink("data/l", "a.txt"),
                          PackageEntry::Symlink("up", "data/../data/a.txt"),
                          PackageEntry::Hardlink("data/h", "data/a.txt"), PackageEntry::Folder("copy/"),
                          PackageEntry::File("copy/a.txt", "C"), PackageEntry::Hardlink("copy/l", "data/l")}),
        scratch / "out");
    const auto out = scratch / "out";
    EXPECT_EQ(fs::read_symlink(out / "data" / "l"), "a.txt");
    EXPECT_EQ(fs::read_symlink(out / "up"), "data/../data/a.txt");
    // Equivalence and a link count of 2 show that data/h shares a.txt's file rather than being a
    // copy of it.
    EXPECT_TRUE(fs::equivalent(out / "data" / "h", out / "data" / "a.txt"));
    EXPECT_EQ(fs::hard_link_count(out / "data" / "a.txt"), 2u);
    // A hard link to a link reads the same text from its own folder, still inside.
    EXPECT_EQ(ReadText(out / "copy" / "l"), "C");
}

TEST(Extraction, LinksPointingOutsideFail) {
    struct Case {
        const char* label;
        PackageEntry entry;
    };
    // Each case is one entry that must fail: three symbolic links leading out or given a fully
    // qualified text, a hard link to a file beside the destination, and a hard link to a name the
    // package never wrote.
    const std::vector<Case> cases = {
        {"symbolic link climbing out", PackageEntry::Symlink("l", "../outside")},
        {"symbolic link with an absolute text", PackageEntry::Symlink("l", "/etc/passwd")},
        {"symbolic link to the sibling in other case", PackageEntry::Symlink("sub/l", "../../gamedata")},
        {"hard link climbing out", PackageEntry::Hardlink("h", "../sentinel-file.txt")},
        {"hard link to a missing file", PackageEntry::Hardlink("h", "missing.txt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Support::ScratchFolder scratch;
        Sentinel sentinel(scratch);
        Support::WriteFile(sentinel.Outer() / "sentinel-file.txt", "s");
        const auto before = fs::hard_link_count(sentinel.Outer() / "sentinel-file.txt");
        EXPECT_ANY_THROW(Extract(scratch, Support::MakeTar({c.entry}), sentinel.Destination()));
        // symlink_status is used, so a dangling link left at l or h still counts as present.
        EXPECT_FALSE(fs::exists(fs::symlink_status(sentinel.Destination() / "l")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(sentinel.Destination() / "h")));
        // An unchanged link count shows that no hard link to the file outside remains.
        EXPECT_EQ(fs::hard_link_count(sentinel.Outer() / "sentinel-file.txt"), before);
    }
}

TEST(Extraction, FolderInTheWayOfAFileFails) {
    Support::ScratchFolder scratch;
    fs::create_directories(scratch / "out" / "thing" / "inside");
    // An existing folder with content at a file's name is an error, and the folder is not removed:
    // inside must still be there afterwards.
    EXPECT_THROW(Extract(scratch, Support::MakeTar({PackageEntry::File("thing", "x")}), scratch / "out"),
                 fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(scratch / "out" / "thing" / "inside"));
}

TEST(Extraction, FileInTheWayOfAFolderFails) {
    Support::ScratchFolder scratch;
    Support::WriteFile(scratch / "out" / "thing", "a file");
    // In the reverse case, an existing file where an entry needs a folder is left as it was, and
    // extraction throws a filesystem error.
    EXPECT_THROW(
        Extract(scratch, Support::MakeTar({PackageEntry::File("thing/inner.txt", "x")}), scratch / "out"),
        fs::filesystem_error);
    EXPECT_EQ(ReadText(scratch / "out" / "thing"), "a file");
}

TEST(Extraction, HandMadeKinds) {
    using Support::TarData;
    using Support::TarEnd;
    using Support::TarHeader;
    // Concatenates hand-built header, data and end blocks into one archive.
    auto join = [](std::initializer_list<Support::Bytes> parts) {
        Support::Bytes all;
        for (const auto& p : parts) {
            all.insert(all.end(), p.begin(), p.end());
        }
        return all;
    };
    struct Case {
        const char* label;
        Support::Bytes tar;
        bool fails;
    };
    // Typeflags NUL and 7 count as regular files, D makes a folder, and a lone pax global header
    // writes nothing. Device and FIFO entries fail, as do bytes that form no tar header and data
    // cut short of the 4,000 bytes the header declares.
    const std::vector<Case> cases = {
        {"typeflag NUL is a regular file", join({TarHeader("nul.txt", '\0', 3), TarData("nul"), TarEnd()}),
         false},
        {"typeflag 7 is a regular file", join({TarHeader("seven.txt", '7', 5), TarData("seven"), TarEnd()}),
         false},
        {"GNU directory list makes a folder",
         join({TarHeader("listed", 'D', 6), TarData("Yf.txt"), TarEnd()}), false},
        {"only a pax global header",
         join({TarHeader("pax_global_header", 'g', 15), TarData("15 comment=hi\n"), TarEnd()}), false},
        {"character device", join({TarHeader("dev", '3', 0), TarEnd()}), true},
        {"block device", join({TarHeader("blk", '4', 0), TarEnd()}), true},
        {"FIFO", join({TarHeader("pipe", '6', 0), TarEnd()}), true},
        {"empty archive", TarEnd(), false},
        {"not a tar archive", Support::ToBytes(std::string(2048, 'x')), true},
        {"truncated entry data", join({TarHeader("cut.txt", '0', 4000), TarData("only a little")}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Support::ScratchFolder scratch;
        if (c.fails) {
            EXPECT_ANY_THROW(Extract(scratch, c.tar, scratch / "out"));
        } else {
            EXPECT_NO_THROW(Extract(scratch, c.tar, scratch / "out"));
        }
    }
    Support::ScratchFolder scratch;
    // Not throwing is not enough: the accepted kinds must leave a file holding its data and a
    // folder for the D entry.
    Extract(scratch,
            join({TarHeader("nul.txt", '\0', 3), TarData("nul"), TarHeader("listed", 'D', 6),
                  TarData("Yf.txt"), TarEnd()}),
            scratch / "out");
    EXPECT_EQ(ReadText(scratch / "out" / "nul.txt"), "nul");
    EXPECT_TRUE(fs::is_directory(scratch / "out" / "listed"));
    // A global header only sets defaults for later entries and is not an entry itself, so the
    // destination stays empty.
    Support::ScratchFolder globalOnly;
    Extract(globalOnly, join({TarHeader("pax_global_header", 'g', 15), TarData("15 comment=hi\n"), TarEnd()}),
            globalOnly / "out");
    EXPECT_TRUE(fs::is_empty(globalOnly / "out"));
}

// A directory-list entry is not a folder entry: whatever file or link stands at its name goes, as for any
// entry that is not a folder, and the folder is made. A folder already there stays with what it holds. Full
// extraction and update treat it alike.
TEST(Extraction, DirectoryListEntryTakesThePlaceOfAFileTheSamePackageWrote) {
    // The file may still be on its way to its name when the entry that replaces it by a folder is read.
    Support::Bytes tar;
    for (const auto& part :
         {Support::TarHeader("d/first.txt", '0', 1), Support::TarData("1"),
          Support::TarHeader("d/listed", '0', 6), Support::TarData("a file"),
          Support::TarHeader("d/listed", 'D', 6), Support::TarData("Yf.txt"), Support::TarEnd()}) {
        tar.insert(tar.end(), part.begin(), part.end());
    }
    Support::ScratchFolder scratch;
    Extract(scratch, tar, scratch / "out");
    // symlink_status ensures the name now holds a real folder, not a link that resolves to one,
    // and first.txt, written earlier, is untouched.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(scratch / "out" / "d" / "listed")));
    EXPECT_EQ(ReadText(scratch / "out" / "d" / "first.txt"), "1");
}

TEST(Extraction, DirectoryListEntryTakesThePlaceOfAFileAndKeepsAFolder) {
    using Support::TarData;
    using Support::TarEnd;
    using Support::TarHeader;
    // One D entry named listed, followed by the end blocks; the same bytes are used for every
    // case.
    Support::Bytes tar = TarHeader("listed", 'D', 6);
    for (const auto& part : {TarData("Yf.txt"), TarEnd()}) {
        tar.insert(tar.end(), part.begin(), part.end());
    }
    struct Case {
        const char* label;
        std::function<void(const fs::path& out)> before;
        std::set<std::string> after;
    };
    // Before the run, listed is a file, a link to out's parent, or a folder holding f.txt. The
    // file and the link must be replaced by an empty folder, and the folder must be kept with its
    // content.
    const std::vector<Case> cases = {
        {"a file", [](const fs::path& out) { Support::WriteFile(out / "listed", "a file"); }, {"listed"}},
        {"a link",
         [](const fs::path& out) {
             fs::create_directories(out);
             // The link leads outside out, so the folder must be made in its place and not reached
             // through it.
             fs::create_directory_symlink(out.parent_path(), out / "listed");
         },
         {"listed"}},
        {"a folder",
         [](const fs::path& out) { Support::WriteFile(out / "listed" / "f.txt", "kept"); },
         {"listed", "listed/f.txt"}},
    };
    using Way = std::function<void(const Support::ScratchFolder&, const Support::Bytes&, const fs::path&)>;
    // Every case is run through both full extraction and update.
    const std::vector<std::pair<const char*, Way>> ways = {
        {"extraction",
         [](const auto& scratch, const auto& bytes, const auto& out) { Extract(scratch, bytes, out); }},
        {"update",
         [](const auto& scratch, const auto& bytes, const auto& out) { Update(scratch, bytes, out); }},
    };
    for (const auto& [wayName, way] : ways) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(wayName) + " over " + c.label);
            Support::ScratchFolder scratch;
            c.before(scratch / "out");
            EXPECT_NO_THROW(way(scratch, tar, scratch / "out"));
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(scratch / "out" / "listed")));
            EXPECT_EQ(AllPaths(scratch / "out"), c.after);
        }
    }
}

// The kinds libarchive would read as regular files or pass over are refused, also deep in an archive of long
// names in both extended forms.
TEST(Extraction, KindsReadAsFilesByLibarchiveAreRefused) {
    using Support::TarData;
    using Support::TarHeader;
    // Thirty folders, each with a file whose leaf is 154 bytes and whose size is i * 911 bytes
    // (26,419 for i = 29), plus a symbolic link. Together they place the odd entry deep in the
    // archive, after many long-name extensions.
    std::vector<PackageEntry> before;
    for (int i = 0; i < 30; ++i) {
        before.push_back(PackageEntry::Folder("f" + std::to_string(i) + "/"));
        before.push_back(PackageEntry::File("f" + std::to_string(i) + "/" + std::string(150, 'n') + ".bin",
                                            Support::Bytes(static_cast<std::size_t>(i * 911), 1)));
        before.push_back(PackageEntry::Symlink("f" + std::to_string(i) + "/link", "x"));
    }
    struct Case {
        const char* label;
        char flag;
        bool updateFails;
    };
    const std::vector<Case> cases = {
        {"multi-volume continuation", 'M', true},
        {"rename script", 'N', true},
        {"sparse file", 'S', true},
        {"typeflag tar does not define", 'Z', true},
        {"tape volume label", 'V', false},
    };
    for (auto form : {Support::TarForm::Pax, Support::TarForm::Gnu}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.label) +
                         (form == Support::TarForm::Pax ? " after pax" : " after GNU"));
            auto tar = Support::MakeTar(before, form);
            ASSERT_GE(tar.size(), 1024u);
            // The end blocks are removed so that the odd entry and after.txt follow as part of the
            // same archive.
            tar.resize(tar.size() - 1024);  // the end-of-archive blocks
            // A label carries no data; the others carry some.
            const std::string data = c.flag == 'V' ? "" : "hello";
            for (const auto& piece : {TarHeader("odd", c.flag, data.size()), TarData(data),
                                      TarHeader("after.txt", '0', 1), TarData("a"), Support::TarEnd()}) {
                tar.insert(tar.end(), piece.begin(), piece.end());
            }
            Support::ScratchFolder scratch;
            // Any error other than UnsupportedEntryKindError escapes the catch and fails the test,
            // and the message must contain the typeflag character.
            try {
                Extract(scratch, tar, scratch / "out");
                ADD_FAILURE() << "extracted";
            } catch (const Tessel::Package::Core::UnsupportedEntryKindError& error) {
                EXPECT_NE(std::string(error.what()).find(c.flag), std::string::npos) << error.what();
            }
            // Nothing is written for the refused entry, while f29, from the last group of earlier
            // entries, stays.
            EXPECT_FALSE(fs::exists(scratch / "out" / "odd"));
            EXPECT_TRUE(fs::exists(scratch / "out" / "f29"));
            // Only the tape label differs: update accepts V, while extraction refuses every one of
            // these flags.
            if (c.updateFails) {
                EXPECT_ANY_THROW(Update(scratch, tar, scratch / "updated"));
            } else {
                EXPECT_NO_THROW(Update(scratch, tar, scratch / "updated"));
            }
        }
    }
}

// One pax record, "<length> <key>=<value>\n", its length counting itself.
std::string PaxRecord(const std::string& key, const std::string& value) {
    // rest counts the key, the value, the space, the = and the line feed, and the length's own
    // digits are found by trying. For path=a.txt, rest is 4 + 5 + 3 = 12. At 13 the two digits
    // give 14, not 13, so the length grows to 14, which gives "14 path=a.txt\n".
    const std::size_t rest = key.size() + value.size() + 3;
    std::size_t length = rest + 1;
    while (std::to_string(length).size() + rest != length) {
        ++length;
    }
    return std::to_string(length) + " " + key + "=" + value + "\n";
}

// Whatever bytes an entry's name holds, however it is given, the kinds libarchive reads as regular files are
// still refused after it.
TEST(Extraction, OddNamesDoNotLetLaterKindsThrough) {
    using Support::TarData;
    using Support::TarHeader;
    // Wraps the records in an x extended header, which applies only to the entry that follows.
    const auto pax = [](const std::string& records) {
        Support::Bytes piece = TarHeader("PaxHeader/x", 'x', records.size());
        const auto data = TarData(records);
        piece.insert(piece.end(), data.begin(), data.end());
        return piece;
    };
    // A GNU L entry whose data is the full name of the entry that follows.
    const auto longName = [](const std::string& name) {
        Support::Bytes piece = TarHeader("././@LongLink", 'L', name.size());
        const auto data = TarData(name);
        piece.insert(piece.end(), data.begin(), data.end());
        return piece;
    };
    using namespace std::string_literals;
    struct Case {
        const char* label;
        Support::Bytes extension;  // what comes before the file's own header
        std::string headerName;
    };
    // Each case gives the first file an odd, empty, doubled or non-UTF-8 name, through a pax
    // record, a GNU long name or its own header field. The refused kind that follows it must still
    // be refused, whatever the name parsing made of the bytes before it.
    const std::vector<Case> cases = {
        {"pax path with a NUL byte", pax(PaxRecord("path", "a\0b.txt"s)), "plain.txt"},
        {"pax path that is only a NUL byte", pax(PaxRecord("path", "\0"s)), "plain.txt"},
        {"pax path with bytes that are not UTF-8", pax(PaxRecord("path", "\xff\xfe.txt")), "plain.txt"},
        {"pax path not UTF-8, declared binary",
         pax(PaxRecord("hdrcharset", "BINARY") + PaxRecord("path", "\xc3(.txt")), "plain.txt"},
        {"pax path with a line feed", pax(PaxRecord("path", "a\nb.txt")), "plain.txt"},
        {"pax path given twice", pax(PaxRecord("path", "first.txt") + PaxRecord("path", "second.txt")),
         "plain.txt"},
        {"empty pax path", pax(PaxRecord("path", "")), "plain.txt"},
        {"pax key with a NUL byte", pax(PaxRecord("path\0x"s, "keyed.txt")), "plain.txt"},
        {"pax path, then an empty one", pax(PaxRecord("path", "first.txt") + PaxRecord("path", "")),
         "plain.txt"},
        {"GNU long name with a NUL byte", longName("long\0tail.txt"s), "plain.txt"},
        {"header name not UTF-8", {}, "\xe9t\xe9.txt"},
    };
    // N, Z and M, three of the flags refused above, are each tried after every kind of name.
    for (const char flag : {'N', 'Z', 'M'}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.label) + ", then typeflag " + flag);
            Support::Bytes tar = c.extension;
            for (const auto& piece : {TarHeader(c.headerName, '0', 1), TarData("p"),
                                      TarHeader("odd", flag, 5), TarData("hello"), Support::TarEnd()}) {
                tar.insert(tar.end(), piece.begin(), piece.end());
            }
            Support::ScratchFolder scratch;
            // Both ways must throw this exact type, not an earlier error caused by the odd name.
            EXPECT_THROW(Extract(scratch, tar, scratch / "out"),
                         Tessel::Package::Core::UnsupportedEntryKindError);
            EXPECT_FALSE(fs::exists(scratch / "out" / "odd"));
            EXPECT_THROW(Update(scratch, tar, scratch / "updated"),
                         Tessel::Package::Core::UnsupportedEntryKindError);
        }
    }
}

// A few bytes of package may declare an entry larger than any disk. Space is reserved only as data arrives,
// so such a package fails as the truncated archive it is, not for want of space, and takes no space from
// others writing beside it.
TEST(Extraction, AHugeDeclaredSizeReservesOnlyWhatArrives) {
    // 2^50 is 1,125,899,906,842,624 bytes, yet only the sixteen bytes of "only these bytes"
    // follow, with no end blocks.
    const std::string records = PaxRecord("size", std::to_string(std::uint64_t{1} << 50));
    Support::Bytes tar = Support::TarHeader("PaxHeader/huge", 'x', records.size());
    for (const auto& piece : {Support::TarData(records), Support::TarHeader("huge.bin", '0', 0),
                              Support::TarData("only these bytes")}) {
        tar.insert(tar.end(), piece.begin(), piece.end());
    }
    Support::ScratchFolder scratch;
    EXPECT_THROW(Extract(scratch, tar, scratch / "out"), Tessel::Package::Core::ArchiveFormatError);
    // The empty destination shows that no part of huge.bin was left behind.
    EXPECT_TRUE(fs::is_empty(scratch / "out"));
}

TEST(Extraction, AFileThatCannotBeWrittenWholeLeavesNothingAtItsName) {
    // Files in folders the extraction makes are created under their own names; one whose data cannot all be
    // written (here a file-size limit stands in for a full disk) must not stay there half-written.
    Support::ScratchFolder scratch;
    const auto tar = Support::MakeTar({PackageEntry::File("d/first.txt", "1"),
                                       PackageEntry::File("d/big.bin", std::string(40000, 'b')),
                                       PackageEntry::File("d/after.txt", "2")});
    const auto package = scratch / "limited.pak";
    Support::WriteFile(package, Support::PackTar(tar, "", ""));
    const auto out = scratch / "out";
    {
        // The limit is lowered only around the extraction and restored straight after, so the
        // checks below and the scratch cleanup are not bound by it.
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // With SIGXFSZ ignored, a write past the limit fails as a call instead of the signal
        // ending the test process.
        const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved;
        // 16,384 bytes lets first.txt through but not the 40,000 bytes of big.bin.
        lowered.rlim_cur = 16384;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
        EXPECT_ANY_THROW(
            PackageUtilities::DecompressPackageToFolderAsync(package.string(), out.string(), "", "").get());
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedSignal);
    }
    EXPECT_EQ(ReadText(out / "d" / "first.txt"), "1");
    // big.bin must be gone entirely, not left cut at the limit, and after.txt must never have been
    // started.
    EXPECT_FALSE(fs::exists(out / "d" / "big.bin"));
    EXPECT_FALSE(fs::exists(out / "d" / "after.txt"));
}

TEST(Extraction, UnsupportedKindErrorNamesTheKind) {
    Support::ScratchFolder scratch;
    auto tar = Support::TarHeader("pipe", '6', 0);
    const auto end = Support::TarEnd();
    tar.insert(tar.end(), end.begin(), end.end());
    try {
        Extract(scratch, tar, scratch / "out");
        FAIL() << "a FIFO was extracted";
    } catch (const Tessel::Package::Core::UnsupportedEntryKindError& error) {
        // The message must name the kind in words, not only by its flag 6.
        EXPECT_NE(std::string(error.what()).find("FIFO"), std::string::npos) << error.what();
    }
}

TEST(Extraction, PasswordsAndDamagedData) {
    const auto tar = Support::MakeTar({PackageEntry::File("a.txt", "A")});
    struct Case {
        const char* label;
        std::string writtenWith;
        std::string writtenIv;
        std::string readWith;
        std::string readIv;
        bool ok;
    };
    // A password of only white space (a space, an ideographic space and a tab) counts as none, and
    // its IV text is then ignored. An empty IV text works with a password, but a single space as
    // IV text is a different one. A mismatch in either direction fails.
    const std::vector<Case> cases = {
        {"plain read plain", "", "", "", "", true},
        {"white-space password means plain", "", "", " \u3000\t", "ignored", true},
        {"encrypted read right", "secret", "iv", "secret", "iv", true},
        {"encrypted with empty IV text", "secret", "", "secret", "", true},
        {"encrypted read as plain", "secret", "iv", "", "", false},
        {"wrong password", "secret", "iv", "Secret", "iv", false},
        {"wrong IV text", "secret", "", "secret", " ", false},
        {"plain read with a password", "", "", "secret", "iv", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Support::ScratchFolder scratch;
        Support::WriteFile(scratch / "p.pak", Support::PackTar(tar, c.writtenWith, c.writtenIv));
        auto task = PackageUtilities::DecompressPackageToFolderAsync(
            (scratch / "p.pak").string(), (scratch / "out").string(), c.readWith, c.readIv);
        if (c.ok) {
            ASSERT_NO_THROW(task.get());
            EXPECT_EQ(ReadText(scratch / "out" / "a.txt"), "A");
        } else {
            // The failing cases only require a throw from get(); they do not fix the error type.
            EXPECT_ANY_THROW(task.get());
        }
    }
}

// A package ends where its compressed stream ends, and an encrypted one also where its cipher does: bytes
// after either, or a cipher that cannot end there, are damage, whether the tar archive has ended yet or not.
TEST(Extraction, DataAfterThePackageEndsIsRefusedNamingThePackage) {
    const auto tar = Support::MakeTar({PackageEntry::File("a.txt", "A")});
    const Support::Bytes brotli = Support::BrotliCompress(tar);
    const Support::PackageKey key = Support::DerivePackageKey("secret", "iv");
    Support::Bytes brotliThenMore = brotli;
    // Forty zero bytes follow the compressed stream and are encrypted with it, so the extra bytes
    // sit inside a well-formed cipher.
    brotliThenMore.resize(brotli.size() + 40, 0);
    const Support::Bytes encrypted = Support::AesCbcEncrypt(brotli, key.key, key.iv);
    const Support::Bytes encryptedMore = Support::AesCbcEncrypt(brotliThenMore, key.key, key.iv);
    struct Case {
        const char* label;
        Support::Bytes package;
        std::string password;
    };
    const std::vector<Case> cases = {
        {"a byte after a plain package",
         [&] {
             auto p = brotli;
             p.push_back(0);
             return p;
         }(),
         ""},
        {"a second stream after a plain package",
         [&] {
             auto p = brotli;
             p.insert(p.end(), brotli.begin(), brotli.end());
             return p;
         }(),
         ""},
        {"a block after an encrypted package",
         [&] {
             auto p = encrypted;
             // Appends a copy of the last ciphertext block, so the cipher runs on past where the
             // package should end.
             p.insert(p.end(), encrypted.end() - 16, encrypted.end());
             return p;
         }(),
         "secret"},
        {"plaintext after the stream, inside the cipher", encryptedMore, "secret"},
        {"ciphertext that is not whole blocks",
         Support::Bytes(encryptedMore.begin(), encryptedMore.end() - 3), "secret"},
    };
    // Each damaged package is read by both full extraction and update. Either a trailing-data
    // error naming the package path or a cryptographic error is accepted; any other error escapes
    // the try and fails the test.
    for (const bool update : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (update ? " (update)" : " (extract)"));
            Support::ScratchFolder scratch;
            const auto package = scratch / "damaged.pak";
            Support::WriteFile(package, c.package);
            fs::create_directories(scratch / "out");
            try {
                if (update) {
                    Tessel::Package::Core::Managers::PackageReader(package.string(), c.password, "iv")
                        .UpdateFromArchiveAsync((scratch / "out").string())
                        .get();
                } else {
                    PackageUtilities::DecompressPackageToFolderAsync(
                        package.string(), (scratch / "out").string(), c.password, "iv")
                        .get();
                }
                ADD_FAILURE() << "read without error";
            } catch (const Platform::TrailingDataError& error) {
                EXPECT_NE(std::string(error.what()).find(package.string()), std::string::npos)
                    << error.what();
            } catch (const Platform::CryptographicError&) {
            }
        }
    }
}

TEST(Extraction, LayerErrorsPassThroughUnchanged) {
    Support::ScratchFolder scratch;
    auto packed =
        Support::PackTar(Support::MakeTar({PackageEntry::File("a.txt", Support::Bytes(100000, 7))}));
    // Cutting the packed bytes in half ends the compressed stream early, and the decoder's
    // BrotliDecodeError must reach the caller with its own type.
    packed.resize(packed.size() / 2);
    Support::WriteFile(scratch / "cut.pak", packed);
    EXPECT_THROW(PackageUtilities::DecompressPackageToFolderAsync((scratch / "cut.pak").string(),
                                                                  (scratch / "out").string(), "", "")
                     .get(),
                 Platform::BrotliDecodeError);
}

TEST(Extraction, CancelledBeforeItStarts) {
    Support::ScratchFolder scratch;
    Support::WriteFile(scratch / "p.pak",
                       Support::PackTar(Support::MakeTar({PackageEntry::File("a.txt", "A")})));
    std::stop_source source;
    // The stop is requested before the task is created, so get() must throw OperationCanceledError
    // and a.txt must not be written.
    source.request_stop();
    EXPECT_THROW(PackageUtilities::DecompressPackageToFolderAsync(
                     (scratch / "p.pak").string(), (scratch / "out").string(), "", "", source.get_token())
                     .get(),
                 Platform::OperationCanceledError);
    EXPECT_FALSE(fs::exists(scratch / "out" / "a.txt"));
}

}  // namespace
