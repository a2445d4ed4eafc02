// Nothing is written, linked or deleted through a symbolic link, whoever planted it, and extractions and
// updates running at once into one folder leave only whole files.
#include <gtest/gtest.h>

#include <thread>

#include "PackageTestSupport.h"

namespace {

using namespace PackageTests;
using Support::PackageEntry;
using Tessel::Package::Core::PackageUtilities;
using Tessel::Package::Core::Managers::PackageReader;
namespace fs = std::filesystem;

enum class Mode { Extract, Update };

void RunPackage(Mode mode, const Support::ScratchFolder& scratch, const Support::Bytes& tar,
                const fs::path& destination) {
    if (mode == Mode::Extract) {
        Extract(scratch, tar, destination);
    } else {
        Update(scratch, tar, destination);
    }
}

TEST(Safety, LinkChainThatLooksInsideButLeadsOutside) {
    for (Mode mode : {Mode::Extract, Mode::Update}) {
        Support::ScratchFolder scratch;
        Sentinel sentinel(scratch);
        // sub/d points at sub itself, so sub/d/l's text "../outside" reads as GameData/outside, but followed
        // it is GameData/../outside.
        const auto links =
            Support::MakeTar({PackageEntry::Folder("sub/"), PackageEntry::Symlink("sub/d", "."),
                              PackageEntry::Symlink("sub/l", "../../outside")});
        const auto tar = Support::MakeTar({PackageEntry::Folder("sub/"), PackageEntry::Symlink("sub/d", "./"),
                                           PackageEntry::Symlink("sub/d/l", "../outside"),
                                           PackageEntry::File("sub/d/l/payload.txt", "p")});
        if (mode == Mode::Extract) {
            EXPECT_ANY_THROW(RunPackage(mode, scratch, tar, sentinel.Destination()));
            EXPECT_ANY_THROW(RunPackage(mode, scratch, links, sentinel.Destination()));
        } else {
            // The update creates no links; its folders are real ones, inside.
            Extract(scratch,
                    Support::MakeTar({PackageEntry::Folder("sub/"), PackageEntry::Symlink("sub/d", "./")}),
                    sentinel.Destination());
            EXPECT_ANY_THROW(RunPackage(mode, scratch, tar, sentinel.Destination()));
        }
        EXPECT_EQ(sentinel.Escapes(), std::set<std::string>{});
    }
}

// Each package plants a link whose text reads as inside where it stands, but which the system follows out of
// the destination: through a hard link that gives the text another folder, through a link that a ".." then
// climbs out of, or through a name that a later entry turns into a link.
TEST(Safety, LinksThatAnyRouteLeadsOutsideAreRefused) {
    struct Case {
        const char* label;
        std::vector<PackageEntry> entries;
    };
    const std::vector<Case> cases = {
        {"hard link to an in-tree link, one folder up",
         {PackageEntry::Folder("d0/d1/"), PackageEntry::Symlink("d0/d1/s", "../../marker.txt"),
          PackageEntry::Hardlink("d0/h", "d0/d1/s")}},
        {"hard link to an in-tree link, at the top",
         {PackageEntry::Folder("d0/d1/d2/"), PackageEntry::Symlink("d0/d1/d2/s", "../../../marker.txt"),
          PackageEntry::Hardlink("h", "d0/d1/d2/s")}},
        {"climbing back out of a link to a folder above",
         {PackageEntry::Folder("a/b/"), PackageEntry::Symlink("a/b/up", "../"),
          PackageEntry::Symlink("a/b/p", "up/../../marker.txt")}},
        {"climbing out of a name a later entry makes a link",
         {PackageEntry::Folder("a/"), PackageEntry::Folder("c/"),
          PackageEntry::Symlink("a/p", "x/../../marker.txt"), PackageEntry::Symlink("a/x", "../c")}},
        {"climbing out of a file a later entry replaces by a link",
         {PackageEntry::Folder("a/"), PackageEntry::Folder("c/"), PackageEntry::File("a/x", "x"),
          PackageEntry::Symlink("a/p", "x/../../marker.txt"), PackageEntry::Symlink("a/x", "../c")}},
        {"link to the destination itself, then a chain through it",
         {PackageEntry::Folder("a/b/"), PackageEntry::Symlink("a/b/up", "../../"),
          PackageEntry::Symlink("a/b/passwd", "up/../marker.txt")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Support::ScratchFolder scratch;
        Sentinel sentinel(scratch);
        EXPECT_ANY_THROW(Extract(scratch, Support::MakeTar(c.entries), sentinel.Destination()));
        EXPECT_EQ(Support::LinksLeadingOutside(sentinel.Destination()), std::vector<fs::path>{});
        EXPECT_EQ(sentinel.Escapes(), std::set<std::string>{});
    }
}

// The destination is no entry of its own, whichever way a link text names it.
TEST(Safety, LinkToTheDestinationItselfIsRefusedInEverySpelling) {
    Support::ScratchFolder scratch;
    Sentinel sentinel(scratch);
    const std::string absolute = sentinel.Destination().string();
    const std::vector<std::pair<std::string, std::string>> links = {
        {"l", "."},       {"l", "./"},           {"sub/l", ".."},
        {"sub/l", "../"}, {"sub/l", "../."},     {"sub/l", "../sub/.."},
        {"l", absolute},  {"l", absolute + "/"},
    };
    for (const auto& [name, text] : links) {
        SCOPED_TRACE(name + " -> " + text);
        EXPECT_ANY_THROW(Extract(
            scratch, Support::MakeTar({PackageEntry::Folder("sub/"), PackageEntry::Symlink(name, text)}),
            sentinel.Destination()));
        EXPECT_FALSE(fs::exists(fs::symlink_status(sentinel.Destination() / name)));
    }
    // One level further down is an ordinary folder inside.
    EXPECT_NO_THROW(Extract(scratch, Support::MakeTar({PackageEntry::Symlink("sub/l", "../sub")}),
                            sentinel.Destination()));
}

TEST(Safety, LinksPlantedEarlierAreNeverFollowed) {
    struct Case {
        const char* label;
        std::string planted;     // link below the destination
        std::string pointingTo;  // its text, leading into the sentinel
        std::string entry;       // what the package then writes
        bool fails;              // a link in the middle of a path fails; a link at the leaf is replaced
    };
    const std::vector<Case> cases = {
        {"folder link in the path", "data", "../victim-folder", "data/x.txt", true},
        {"deeper folder link", "a/data", "../../victim-folder", "a/data/b/x.txt", true},
        {"file link at the leaf", "x.txt", "../victim.txt", "x.txt", false},
        {"dangling link at the leaf", "y.txt", "../not-there.txt", "y.txt", false},
    };
    for (Mode mode : {Mode::Extract, Mode::Update}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (mode == Mode::Extract ? " (extract)" : " (update)"));
            Support::ScratchFolder scratch;
            Sentinel sentinel(scratch);
            fs::create_directories(sentinel.Outer() / "victim-folder");
            Support::WriteFile(sentinel.Outer() / "victim.txt", "victim");
            const auto planted = sentinel.Destination() / c.planted;
            fs::create_directories(planted.parent_path());
            fs::create_symlink(c.pointingTo, planted);
            sentinel.Settle();
            // The victim has the entry's very content and size: an update that followed the link would call
            // it up to date, and a write through it would change its time.
            const auto tar = Support::MakeTar({PackageEntry::File(c.entry, "victim", 1111111111)});
            if (c.fails) {
                EXPECT_ANY_THROW(RunPackage(mode, scratch, tar, sentinel.Destination()));
                EXPECT_TRUE(fs::is_symlink(planted));
            } else {
                EXPECT_NO_THROW(RunPackage(mode, scratch, tar, sentinel.Destination()));
                EXPECT_FALSE(fs::is_symlink(planted));
                EXPECT_EQ(ReadText(planted), "victim");
            }
            EXPECT_EQ(sentinel.Escapes(), std::set<std::string>{});
            EXPECT_TRUE(fs::is_empty(sentinel.Outer() / "victim-folder"));
            EXPECT_EQ(ReadText(sentinel.Outer() / "victim.txt"), "victim");
            EXPECT_NE(MTimeOf(sentinel.Outer() / "victim.txt"), 1111111111);
        }
    }
}

TEST(Safety, HardLinkThroughAPlantedFolderLinkFails) {
    Support::ScratchFolder scratch;
    Sentinel sentinel(scratch);
    Support::WriteFile(sentinel.Outer() / "victim.txt", "victim");
    fs::create_directories(sentinel.Destination());
    fs::create_symlink("..", sentinel.Destination() / "up");
    sentinel.Settle();
    EXPECT_ANY_THROW(Extract(scratch, Support::MakeTar({PackageEntry::Hardlink("h", "up/victim.txt")}),
                             sentinel.Destination()));
    EXPECT_EQ(fs::hard_link_count(sentinel.Outer() / "victim.txt"), 1u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(sentinel.Destination() / "h")));
}

// A file is replaced, never written in place, so a second name of it (a hard link) keeps the old content.
TEST(Safety, WritingOverAHardLinkLeavesItsOtherNameAlone) {
    for (Mode mode : {Mode::Extract, Mode::Update}) {
        Support::ScratchFolder scratch;
        const auto out = scratch / "out";
        Extract(
            scratch,
            Support::MakeTar({PackageEntry::File("a.txt", "old!"), PackageEntry::Hardlink("b.txt", "a.txt")}),
            out);
        ASSERT_TRUE(fs::equivalent(out / "a.txt", out / "b.txt"));
        RunPackage(mode, scratch, Support::MakeTar({PackageEntry::File("b.txt", "new!")}), out);
        EXPECT_EQ(ReadText(out / "b.txt"), "new!");
        EXPECT_EQ(ReadText(out / "a.txt"), "old!");
    }
}

TEST(Safety, ExtractionsAndUpdatesAtOnceLeaveWholeFiles) {
    Support::ScratchFolder scratch;
    const auto destination = scratch / "GameData";
    constexpr int Packages = 4;
    constexpr int Files = 40;
    std::vector<fs::path> paths;
    std::map<std::string, std::set<std::string>> allowed;  // every digest a file may end with
    for (int p = 0; p < Packages; ++p) {
        std::vector<PackageEntry> entries;
        for (int f = 0; f < Files; ++f) {
            const std::string folder = "shared/f" + std::to_string(f % 5) + "/";
            entries.push_back(PackageEntry::Folder(folder));
            const std::string name = folder + "file" + std::to_string(f) + ".bin";
            Support::Bytes data(2000 + static_cast<std::size_t>(f * 997 + p * 13) % 50000,
                                static_cast<std::uint8_t>(p * 31 + f));
            allowed[name].insert(Support::Blake3Hex(data));
            entries.push_back(PackageEntry::File(name, std::move(data)));
        }
        paths.push_back(scratch / ("p" + std::to_string(p) + ".pak"));
        Support::WritePackage(paths.back(), entries);
    }
    for (int round = 0; round < 3; ++round) {
        std::vector<std::future<void>> tasks;
        for (int p = 0; p < Packages; ++p) {
            tasks.push_back(PackageUtilities::DecompressPackageToFolderAsync(paths[p].string(),
                                                                             destination.string(), "", ""));
            tasks.push_back(PackageReader(paths[p].string()).UpdateFromArchiveAsync(destination.string()));
        }
        for (auto& task : tasks) {
            EXPECT_NO_THROW(task.get());
        }
        const auto files = RegularFiles(destination);
        EXPECT_EQ(files.size(), static_cast<std::size_t>(Files));
        for (const auto& [name, facts] : files) {
            ASSERT_TRUE(allowed.contains(name)) << name;
            EXPECT_TRUE(allowed[name].contains(facts.blake3)) << name;
        }
    }
}

}  // namespace
