// The configuration's key, derived while the window system starts: the load gives exactly what it gives
// without the head start, whatever happened to the file in between, and the key is wiped on every path.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "FakeKnownFolders.h"
#include "Pbkdf2Count.h"
#include "common/BuildPasswords.h"
#include "core/ErrorText.h"
#include "services/ConfigurationKeyHeadStart.h"
#include "services/MetadataHandler.h"
#include "support/ProtectedFile.h"
#include "support/Scratch.h"

namespace fs = std::filesystem;

using Corvane::Fenwick::ConfigurationKeyHeadStart;
using Corvane::Fenwick::MetadataHandler;
namespace BuildPasswords = Corvane::LarkspurCommon::BuildPasswords;

namespace {

constexpr Support::Salt FirstSalt = {0x31, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0x13};
constexpr Support::Salt OtherSalt = {0x31, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0x14};
constexpr Support::Iv TheIv = {0x77, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 0x07};

Support::Bytes Configuration(const std::string& gameName, const Support::Salt& salt) {
    return Support::MakeProtectedFile(
        R"({"manifestVersion":8,"bootInfo":{"gameName":")" + gameName + R"("}})", BuildPasswords::Manifest(),
        salt, TheIv);
}

// What the launch sequence goes on with: the load's result and the game's name, or the error it shows.
std::string LoadOutcome(MetadataHandler& handler, const std::string& path) {
    try {
        const int status = handler.LoadManifest(path);
        const auto& name = handler.Manifest()->BootInfo()->GameName();
        return std::to_string(status) + " " + name.value_or("(none)");
    } catch (const std::exception& error) {
        return Corvane::Fenwick::FullErrorText(error);
    }
}

enum class Meanwhile { Nothing, ReplacedWithAnotherSalt, Removed, DamagedBehindTheSameSalt, NeverRead };

struct HeadStartCase {
    const char* name;
    Meanwhile meanwhile;
    int derivations;       // counting the one started ahead
    bool keyWentWithLoad;  // the key was used, and wiped as the load ended
};

const HeadStartCase HeadStartCases[] = {
    {"the file read is the one salted ahead", Meanwhile::Nothing, 1, true},
    {"another configuration took its place", Meanwhile::ReplacedWithAnotherSalt, 2, false},
    {"the configuration vanished", Meanwhile::Removed, 1, false},
    {"damage behind the same salt", Meanwhile::DamagedBehindTheSameSalt, 1, true},
    {"the run ended before reading it", Meanwhile::NeverRead, 1, false},
};

}  // namespace

TEST(ConfigurationKeyHeadStart, TheLoadGivesWhatItGivesWithoutAndTheKeyIsWipedOnEveryPath) {
    for (const auto& c : HeadStartCases) {
        SCOPED_TRACE(c.name);
        Support::ScratchFolder scratch;
        const auto folders = FakeKnownFolders::In(scratch.Path());
        const std::string path = folders->program_ + "GameConfig.lkcf";
        // Every file is made before counting starts: the writer derives keys too.
        const auto first = Configuration("First", FirstSalt);
        const auto other = Configuration("Other", OtherSalt);
        auto damaged = first;
        damaged[damaged.size() - 20] ^= 0x5a;
        Support::WriteFile(path, first);
        Testing::ResetPbkdf2Runs();

        auto headStart = std::make_shared<ConfigurationKeyHeadStart>(path);
        ASSERT_TRUE(headStart->Started());
        switch (c.meanwhile) {
            case Meanwhile::ReplacedWithAnotherSalt:
                Support::WriteFile(path, other);
                break;
            case Meanwhile::Removed:
                fs::remove(path);
                break;
            case Meanwhile::DamagedBehindTheSameSalt:
                Support::WriteFile(path, damaged);
                break;
            case Meanwhile::Nothing:
            case Meanwhile::NeverRead:
                break;
        }

        std::string outcome = "(not read)";
        if (c.meanwhile == Meanwhile::NeverRead) {
            headStart->Discard();
        } else {
            MetadataHandler handler(folders, Platform::OperatingSystemFamily::Linux);
            handler.UseKeyHeadStart(headStart);
            outcome = LoadOutcome(handler, path);
            if (c.keyWentWithLoad) {
                EXPECT_EQ(Testing::PrederivedKeysWiped(), 1);
            }
        }
        headStart.reset();  // waits for a derivation that nobody took
        EXPECT_EQ(Testing::Pbkdf2Runs(Support::ProtectedFileIterations), c.derivations);
        EXPECT_EQ(Testing::PrederivedKeysWiped(), 1);
        EXPECT_TRUE(Testing::PrederivedKeysWipedToZero());

        if (c.meanwhile != Meanwhile::NeverRead) {
            MetadataHandler without(folders, Platform::OperatingSystemFamily::Linux);
            EXPECT_EQ(outcome, LoadOutcome(without, path));
        }
    }
}

// A load takes the head start once: a second load of the same file derives its own key.
TEST(ConfigurationKeyHeadStart, ServesOneLoadOnly) {
    Support::ScratchFolder scratch;
    const auto folders = FakeKnownFolders::In(scratch.Path());
    const std::string path = folders->program_ + "GameConfig.lkcf";
    Support::WriteFile(path, Configuration("First", FirstSalt));
    Testing::ResetPbkdf2Runs();

    MetadataHandler handler(folders, Platform::OperatingSystemFamily::Linux);
    handler.UseKeyHeadStart(std::make_shared<ConfigurationKeyHeadStart>(path));
    EXPECT_EQ(LoadOutcome(handler, path), "0 First");
    EXPECT_EQ(LoadOutcome(handler, path), "0 First");
    EXPECT_EQ(Testing::Pbkdf2Runs(Support::ProtectedFileIterations), 2);
    EXPECT_EQ(Testing::PrederivedKeysWiped(), 1);
}

// Nothing that is not a configuration file starts a derivation.
TEST(ConfigurationKeyHeadStart, NoWholeSaltNoDerivation) {
    Support::ScratchFolder scratch;
    Support::WriteFile(scratch / "short", Support::Bytes(15, 0x42));
    fs::create_directories(scratch / "folder");
    Testing::ResetPbkdf2Runs();
    for (const char* name : {"missing", "short", "folder"}) {
        ConfigurationKeyHeadStart headStart((scratch / name).string());
        EXPECT_FALSE(headStart.Started()) << name;
        EXPECT_EQ(headStart.Take((scratch / name).string()), nullptr) << name;
    }
    EXPECT_EQ(Testing::Pbkdf2Runs(Support::ProtectedFileIterations), 0);
}
