// Each regular file an extraction or an update lands is told with the digest of the bytes that now stand at
// its name, whatever way it took to the disk: held and written behind, streamed, found equal, or linked.
#include <gtest/gtest.h>

#include <mutex>

#include "PackageTestSupport.h"
#include "packages/PackageReader.h"
#include "packages/PackageUtilities.h"
#include "platform/Hex.h"
#include "support/PackageWriter.h"

namespace {

using namespace PackageTests;
using Tessel::Package::Core::LandedFile;
using Tessel::Package::Core::PackageUtilities;
using Tessel::Package::Core::Managers::PackageReader;

Support::Bytes Pattern(std::size_t size, std::uint8_t seed) {
    Support::Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 9));
    }
    return bytes;
}

// One file of each size class: empty, small (written behind), large (streamed), above the update's held
// limit; and a hard link to the large one.
std::vector<Support::PackageEntry> Entries(std::uint8_t seed) {
    return {Support::PackageEntry::File("empty.txt", ""),
            Support::PackageEntry::File("data/small.json", Pattern(3000, seed)),
            Support::PackageEntry::File("img/large.png", Pattern(300 << 10, seed + 1)),
            Support::PackageEntry::File("movies/huge.webm", Pattern(5 << 20, seed + 2)),
            Support::PackageEntry::Hardlink("img/same.png", "img/large.png")};
}

class Landed {
public:
    Tessel::Package::Core::FileLanded Listener() {
        return [this](const LandedFile& file) {
            const std::lock_guard hold(lock_);
            digests_[file.Name] =
                file.SameAs.empty() ? Platform::LowerHex(file.Digest) : "same as " + file.SameAs;
        };
    }
    std::map<std::string, std::string> Digests() const { return digests_; }

private:
    std::mutex lock_;
    std::map<std::string, std::string> digests_;
};

// What stands on disk, as Landed tells it.
std::map<std::string, std::string> OnDisk(const std::filesystem::path& root) {
    std::map<std::string, std::string> digests;
    for (const auto& [name, facts] : RegularFiles(root)) {
        digests[name] = facts.blake3;
    }
    return digests;
}

TEST(LandedFiles, FullExtractionTellsTheDigestOfEveryFileAsWritten) {
    Support::ScratchFolder scratch;
    Support::WritePackage(scratch / "p.pak", Entries(1));
    Landed landed;
    PackageUtilities::DecompressPackageToFolderAsync((scratch / "p.pak").string(), (scratch / "out").string(),
                                                     nullptr, {}, {}, landed.Listener())
        .get();
    auto expected = OnDisk(scratch / "out");
    expected["img/same.png"] = "same as img/large.png";
    EXPECT_EQ(landed.Digests(), expected);
}

TEST(LandedFiles, UpdateTellsThePackagesDigestForFilesWrittenAndFilesFoundEqual) {
    Support::ScratchFolder scratch;
    Support::WritePackage(scratch / "old.pak", Entries(1));
    Support::WritePackage(scratch / "new.pak",
                          {Support::PackageEntry::File("empty.txt", ""),
                           Support::PackageEntry::File("data/small.json", Pattern(3000, 9)),
                           Support::PackageEntry::File("img/large.png", Pattern(300 << 10, 2)),
                           Support::PackageEntry::File("movies/huge.webm", Pattern(5 << 20, 9)),
                           Support::PackageEntry::Hardlink("img/same.png", "img/large.png"),
                           Support::PackageEntry::Hardlink("../outside.png", "img/large.png")});
    PackageUtilities::DecompressPackageToFolderAsync((scratch / "old.pak").string(),
                                                     (scratch / "out").string(), "", "")
        .get();
    Landed landed;
    const PackageReader reader((scratch / "new.pak").string());
    reader.UpdateFromArchiveAsync((scratch / "out").string(), {}, landed.Listener()).get();
    auto expected = OnDisk(scratch / "out");
    // An update makes no links; one whose name stands from the install is told as sharing its file's bytes,
    // and one outside the destination is told of nowhere.
    expected["img/same.png"] = "same as img/large.png";
    EXPECT_EQ(landed.Digests(), expected);
}

}  // namespace
