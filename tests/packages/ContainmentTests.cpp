// Where the entries of a package may go, judged as text and by the real folders already in the tree: a
// symbolic link's text must lead strictly below the destination however later entries change what its names
// stand for.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Containment.h"
#include "support/Scratch.h"

namespace fs = std::filesystem;
using Tessel::Package::Core::Detail::Containment;
using Tessel::Package::Core::Detail::SplitLeaf;

namespace {

// The destination holds the real folders real/ and real/deeper/, and a file in each of the first two.
class ContainmentTest : public ::testing::Test {
protected:
    ContainmentTest() {
        fs::create_directories(scratch / "real" / "deeper");
        Support::WriteFile(scratch / "file", "f");
        Support::WriteFile(scratch / "real" / "file", "f");
    }

    // Whether a symbolic link at linkRelative with this text is let stand.
    bool Allowed(const std::string& linkRelative, const std::string& text) const {
        const auto open = [&](const std::string& relative) {
            return Platform::UniqueFd(
                ::open((place.Root() + relative).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        };
        try {
            place.CheckLinkTarget("entry", linkRelative, text, open);
            return true;
        } catch (const fs::filesystem_error&) {
            return false;
        }
    }

    Support::ScratchFolder scratch;
    Containment place{scratch.Path()};
};

}  // namespace

TEST_F(ContainmentTest, LinkTextsLeadStrictlyBelowTheDestination) {
    const struct {
        const char* link;
        std::string text;
        bool allowed;
    } cases[] = {
        {"link", "real/deeper", true},
        {"real/deeper/link", "../../file", true},          // climbs through real folders only
        {"real/link", "deeper/../x", true},                // the same
        {"link", "..", false},                             // out
        {"real/deeper/link", "../../..", false},           // out, through real folders
        {"link", ".", false},                              // the destination itself
        {"real/link", "../", false},                       // the same, spelt otherwise
        {"real/link", "missing/../..", false},             // ".." after a name that may become a link
        {"link", "file/../real", false},                   // after a file, which may become a link
        {"real/deeper/link", "missing/../../x", false},    // inside today, not once missing is a link
        {"real/deeper/link", "../file/../deeper", false},  // the same after a file
        {"link", "missing/deeper/x", true},                // only names after it
        {"link", place.Root() + "real", true},             // fully qualified, inside
        {"link", place.Root(), false},                     // fully qualified, the destination itself
        {"link", "/etc/passwd", false},                    // fully qualified, outside
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Allowed(c.link, c.text), c.allowed) << c.link << " -> " << c.text;
    }
}

TEST_F(ContainmentTest, TargetsAreContainedAsTextAndSplitIntoFolderAndLeaf) {
    EXPECT_EQ(place.Contain("e", place.Root() + "a/./b/"), "a/b");
    EXPECT_EQ(place.Contain("e", place.Root()), "");
    EXPECT_THROW(place.Contain("e", place.Root() + "a/../../x"), fs::filesystem_error);
    EXPECT_EQ(SplitLeaf("a/b/c"), std::make_pair(std::string("a/b"), std::string("c")));
    EXPECT_EQ(SplitLeaf("c"), std::make_pair(std::string(), std::string("c")));
}
