// Names land byte for byte, whatever the tar form: never normalised to another Unicode form, never converted
// for the locale. A package's catalog lists the package's own bytes, so a changed name is a missing file.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <iomanip>
#include <sstream>

#include "PackageTestSupport.h"
#include "packages/PackageReader.h"
#include "packages/PackageUtilities.h"
#include "support/PackageWriter.h"

namespace {

using namespace PackageTests;
using Tessel::Package::Core::PackageUtilities;
using Tessel::Package::Core::Managers::PackageReader;

const std::string Decomposed = "data/cafe\xCC\x81.json";          // e + combining acute (NFD)
const std::string Composed = "data/caf\xC3\xA9.json";             // precomposed e-acute (NFC)
const std::string Katakana = "img/\xE3\x82\xAB\xE3\x82\x99.png";  // KA + combining voiced mark
const std::string Latin1 = "data/caf\xE9-latin1.txt";             // not UTF-8 at all

std::set<std::string> Names(const std::filesystem::path& root) {
    std::set<std::string> names;
    for (const auto& [name, facts] : RegularFiles(root)) {
        names.insert(name);
    }
    return names;
}

// The reader runs in the player's locale, as the launcher does; a UTF-8 locale is where a converting reader
// normalises.
class EntryNames : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        previous_ = std::setlocale(LC_ALL, nullptr);
        if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) {
            std::setlocale(LC_ALL, "");
        }
    }
    void TearDown() override { std::setlocale(LC_ALL, previous_.c_str()); }

    static std::filesystem::path Package(const std::string& form) {
        return std::filesystem::path(FENWICK_PACKAGE_FIXTURES) / ("names-" + form + ".pak");
    }
    static std::set<std::string> Expected(const std::string& form) {
        std::set<std::string> names = {Decomposed, Composed, Katakana};
        if (form == "gnu") {
            names.insert(Latin1);
        }
        return names;
    }

private:
    std::string previous_;
};

TEST_P(EntryNames, FullExtractionKeepsTheArchivesBytes) {
    Support::ScratchFolder scratch;
    PackageUtilities::DecompressPackageToFolderAsync(Package(GetParam()).string(), (scratch / "out").string(),
                                                     "", "")
        .get();
    EXPECT_EQ(Names(scratch / "out"), Expected(GetParam()));
    // Two names that differ only by normalisation are two files, each with its own bytes.
    EXPECT_EQ(Support::ReadText(scratch / "out" / Decomposed), "decomposed");
    EXPECT_EQ(Support::ReadText(scratch / "out" / Composed), "composed");
}

TEST_P(EntryNames, UpdateKeepsTheArchivesBytes) {
    Support::ScratchFolder scratch;
    std::filesystem::create_directories(scratch / "out");
    const PackageReader reader(Package(GetParam()).string());
    reader.UpdateFromArchiveAsync((scratch / "out").string()).get();
    EXPECT_EQ(Names(scratch / "out"), Expected(GetParam()));
    // A second update finds every file under its own name: nothing is written again.
    const auto before = RegularFiles(scratch / "out");
    reader.UpdateFromArchiveAsync((scratch / "out").string()).get();
    EXPECT_EQ(RegularFiles(scratch / "out"), before);
}

INSTANTIATE_TEST_SUITE_P(ReferencePackages, EntryNames, ::testing::Values("pax", "gnu", "ustar"));

// An old pre-POSIX header: a ustar one without its magic and version, checksum made anew.
Support::Bytes V7Header(const std::string& name, std::size_t size) {
    Support::Bytes block = Support::TarHeader(name, '0', size);
    std::fill(block.begin() + 257, block.begin() + 265, 0);
    std::fill(block.begin() + 148, block.begin() + 156, ' ');
    unsigned sum = 0;
    for (const auto b : block) {
        sum += b;
    }
    const std::string text =
        (std::ostringstream() << std::oct << std::setw(6) << std::setfill('0') << sum).str();
    std::copy(text.begin(), text.end(), block.begin() + 148);
    block[154] = 0;
    return block;
}

// The old form has no magic and no prefix field; its names are bytes as well.
TEST(EntryNamesV7, OldStyleHeadersKeepTheArchivesBytes) {
    Support::Bytes tar;
    for (const auto& name : {Decomposed, Composed, Latin1}) {
        const auto header = V7Header(name, 4);
        const auto data = Support::TarData("data");
        tar.insert(tar.end(), header.begin(), header.end());
        tar.insert(tar.end(), data.begin(), data.end());
    }
    const auto end = Support::TarEnd();
    tar.insert(tar.end(), end.begin(), end.end());
    Support::ScratchFolder scratch;
    Support::WriteFile(scratch / "v7.pak", Support::PackTar(tar));
    PackageUtilities::DecompressPackageToFolderAsync((scratch / "v7.pak").string(),
                                                     (scratch / "out").string(), "", "")
        .get();
    EXPECT_EQ(Names(scratch / "out"), (std::set<std::string>{Decomposed, Composed, Latin1}));
}

// Link texts are names too: a hard link to a decomposed name finds its file, and a symbolic link keeps its
// text as stored.
TEST(EntryNamesLinks, LinkTextsKeepTheArchivesBytes) {
    Support::ScratchFolder scratch;
    Support::WritePackage(scratch / "links.pak",
                          {Support::PackageEntry::File(Decomposed, "decomposed"),
                           Support::PackageEntry::Hardlink("data/hard.json", Decomposed),
                           Support::PackageEntry::Symlink("data/soft.json", "cafe\xCC\x81.json")});
    PackageUtilities::DecompressPackageToFolderAsync((scratch / "links.pak").string(),
                                                     (scratch / "out").string(), "", "")
        .get();
    EXPECT_EQ(Support::ReadText(scratch / "out" / "data" / "hard.json"), "decomposed");
    EXPECT_EQ(std::filesystem::read_symlink(scratch / "out" / "data" / "soft.json").string(),
              "cafe\xCC\x81.json");
}

}  // namespace
