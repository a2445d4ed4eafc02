// Every reference package gives its listed result, by full extraction and by incremental update.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "PackageTestSupport.h"
#include "packages/PackageReader.h"
#include "packages/PackageUtilities.h"

namespace {

using namespace PackageTests;
using Tessel::Package::Core::PackageUtilities;
using Tessel::Package::Core::Managers::PackageReader;

// One entry of fixtures.json: the package name below fixtures/, the password and IV text given to
// both extraction paths, the expected outcome, an optional note shown in traces, and the regular
// files an ok package must produce, keyed by relative name.
struct Fixture {
    std::string file;
    std::string password;
    std::string ivText;
    // True only when "result" is exactly "ok"; any other value makes the package one that must
    // fail.
    bool ok = false;
    std::string note;
    std::map<std::string, FileFacts> files;
};

// Returns an empty list when SharedTestData gives an empty path, which SetUp turns into a skip.
// Otherwise a missing required key or a wrong JSON type throws from boost::json. "note" and
// "files" are optional; with no "files", an ok package expects an empty destination.
std::vector<Fixture> LoadFixtures() {
    std::vector<Fixture> fixtures;
    const auto root = Support::SharedTestData();
    if (root.empty()) {
        return fixtures;
    }
    const auto document = boost::json::parse(Support::ReadText(root / "fixtures" / "fixtures.json"));
    for (const auto& item : document.at("packages").as_array()) {
        const auto& object = item.as_object();
        Fixture fixture;
        fixture.file = object.at("file").as_string().c_str();
        fixture.password = object.at("password").as_string().c_str();
        fixture.ivText = object.at("ivText").as_string().c_str();
        fixture.ok = object.at("result").as_string() == "ok";
        if (const auto* note = object.if_contains("note")) {
            fixture.note = note->as_string().c_str();
        }
        if (const auto* files = object.if_contains("files")) {
            for (const auto& [name, facts] : files->as_object()) {
                const auto& f = facts.as_object();
                // Fills FileFacts in order: size read as a signed 64-bit number and cast to
                // uintmax_t, the BLAKE3 hex text, and mtime kept signed.
                fixture.files[std::string(name)] = {
                    static_cast<std::uintmax_t>(f.at("size").to_number<std::int64_t>()),
                    f.at("blake3").as_string().c_str(), f.at("mtime").to_number<std::int64_t>()};
            }
        }
        fixtures.push_back(std::move(fixture));
    }
    return fixtures;
}

std::filesystem::path FixturePath(const Fixture& fixture) {
    return Support::SharedTestData() / "fixtures" / fixture.file;
}

// Failing packages whose offending entries an update never writes (links, devices, FIFOs carry no data) or
// whose absolute name an update places below the destination: the update succeeds, and still nothing lands
// outside.
bool UpdateSucceeds(const Fixture& fixture) {
    // Only consulted for failing fixtures, since ok ones succeed regardless; built once on first
    // call.
    static const std::set<std::string> harmless = {"hostile-absolute.pak",      "hostile-symlink-out.pak",
                                                   "hostile-symlink-chain.pak", "hostile-hardlink-out.pak",
                                                   "hostile-fifo.pak",          "hostile-device.pak"};
    return fixture.ok || harmless.contains(fixture.file);
}

bool ExistsNoFollow(const std::filesystem::path& path) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link left by an escape still counts;
    // any lstat error reads as absent.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

class FixturePackages : public ::testing::Test {
protected:
    void SetUp() override {
        fixtures_ = LoadFixtures();
        if (fixtures_.empty()) {
            GTEST_SKIP() << "shared reference files not found (../shared/testdata)";
        }
        // Recorded before any test runs so that a file already present from elsewhere does not
        // fail TearDown.
        absoluteEscapeExisted_ = ExistsNoFollow("/tmp/escape-abs.txt");
    }

    void TearDown() override {
        // TearDown also runs after GTEST_SKIP, so the empty check keeps a skipped run from
        // asserting anything.
        if (!fixtures_.empty() && !absoluteEscapeExisted_) {
            EXPECT_FALSE(ExistsNoFollow("/tmp/escape-abs.txt")) << "an absolute entry name escaped";
        }
    }

    std::vector<Fixture> fixtures_;
    bool absoluteEscapeExisted_ = false;
};

TEST_F(FixturePackages, FullExtractionGivesTheListedResult) {
    // Each package gets a fresh scratch folder, so no result leaks into the next package's
    // comparison.
    for (const auto& fixture : fixtures_) {
        SCOPED_TRACE(fixture.file + " password=\"" + fixture.password + "\" iv=\"" + fixture.ivText + "\" " +
                     fixture.note);
        Support::ScratchFolder scratch;
        Sentinel sentinel(scratch);
        auto task = PackageUtilities::DecompressPackageToFolderAsync(
            FixturePath(fixture).string(), sentinel.Destination().string(), fixture.password, fixture.ivText);
        if (fixture.ok) {
            // ASSERT stops the whole test at the first ok package that throws, so later packages
            // go unchecked; EXPECT_ANY_THROW lets the loop continue.
            ASSERT_NO_THROW(task.get());
            EXPECT_EQ(RegularFiles(sentinel.Destination()), fixture.files);
        } else {
            EXPECT_ANY_THROW(task.get());
        }
        // Checked for failing packages too: a thrown extraction must still leave nothing outside
        // the destination.
        EXPECT_EQ(sentinel.Escapes(), std::set<std::string>{});
    }
}

TEST_F(FixturePackages, UpdateIntoAnEmptyFolderGivesTheListedFilesWithData) {
    for (const auto& fixture : fixtures_) {
        SCOPED_TRACE(fixture.file + " password=\"" + fixture.password + "\" iv=\"" + fixture.ivText + "\" " +
                     fixture.note);
        Support::ScratchFolder scratch;
        Sentinel sentinel(scratch);
        // The update starts from an existing, empty folder rather than one it has to create.
        std::filesystem::create_directories(sentinel.Destination());
        const PackageReader reader(FixturePath(fixture).string(), fixture.password, fixture.ivText);
        auto task = reader.UpdateFromArchiveAsync(sentinel.Destination().string());
        if (UpdateSucceeds(fixture)) {
            ASSERT_NO_THROW(task.get());
        } else {
            EXPECT_ANY_THROW(task.get());
        }
        EXPECT_EQ(sentinel.Escapes(), std::set<std::string>{});
        // For failing packages only the escape check above applies; whatever the update left in
        // the destination is not compared.
        if (!fixture.ok) {
            continue;
        }
        // Zero-length entries are written as empty files, as a full extraction writes them; an update keeps
        // names as they are.
        std::map<std::string, FileFacts> expected;
        for (const auto& [name, facts] : fixture.files) {
            // For sanitize.pak every listed entry is keyed under the one raw name, since the
            // fixture lists the name full extraction produced after replacing those characters.
            expected[fixture.file == "sanitize.pak" ? "a:b*c?.txt" : name] = facts;
        }
        EXPECT_EQ(RegularFiles(sentinel.Destination()), expected);
    }
}

TEST_F(FixturePackages, UpdateOverAFullExtractionTouchesNothing) {
    for (const auto& fixture : fixtures_) {
        // The update keeps the characters that full extraction replaces, so it writes that one beside it.
        if (!fixture.ok || fixture.file == "sanitize.pak") {
            continue;
        }
        SCOPED_TRACE(fixture.file);
        Support::ScratchFolder scratch;
        Sentinel sentinel(scratch);
        // A throw here fails the test through gtest's exception handling; no ASSERT is needed
        // because every package reaching this point is ok.
        PackageUtilities::DecompressPackageToFolderAsync(
            FixturePath(fixture).string(), sentinel.Destination().string(), fixture.password, fixture.ivText)
            .get();
        // Move every time away from the archive's so that any rewrite shows.
        std::map<std::string, ino_t> inodes;
        for (const auto& [name, facts] : RegularFiles(sentinel.Destination())) {
            const auto path = sentinel.Destination() / name;
            std::filesystem::last_write_time(
                path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
            // The inode catches a rewrite that replaces the file by a new one and restores its
            // contents and time, which the facts comparison alone would miss.
            struct stat st {};
            ::lstat(path.c_str(), &st);
            inodes[name] = st.st_ino;
        }
        // Taken after the times were moved, so an update that copies the archive's mtime back
        // shows as a difference.
        const auto before = RegularFiles(sentinel.Destination());
        const PackageReader reader(FixturePath(fixture).string(), fixture.password, fixture.ivText);
        ASSERT_NO_THROW(reader.UpdateFromArchiveAsync(sentinel.Destination().string()).get());
        // Equal facts mean size, hash and the moved mtime all survived; the inode loop below then
        // shows each file is still the same file.
        EXPECT_EQ(RegularFiles(sentinel.Destination()), before);
        for (const auto& [name, inode] : inodes) {
            struct stat st {};
            ::lstat((sentinel.Destination() / name).c_str(), &st);
            EXPECT_EQ(st.st_ino, inode) << name;
        }
    }
}

}  // namespace
