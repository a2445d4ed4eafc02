// What the error box and standard output make of an error.
#include "core/ErrorText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <system_error>

#include "common/ProtectedFileErrors.h"
#include "services/PathRules.h"
#include "support/Scratch.h"

namespace Corvane::Fenwick {
namespace {

namespace fs = std::filesystem;

std::string BoxTextOf(const std::function<void()>& fail) {
    try {
        fail();
    } catch (const std::exception& error) {
        return PlayerErrorText(error);
    }
    ADD_FAILURE() << "nothing was thrown";
    return "";
}

TEST(ErrorTextTest, FileSystemErrorsBecomeSentencesThatNameTheirFiles) {
    Support::ScratchFolder scratch;
    const std::string missing = (scratch / "save").string();
    const std::string other = (scratch / "elsewhere").string();
    struct Case {
        std::function<void()> fail;
        std::string box;
    };
    const std::vector<Case> cases = {
        // The library's own wording is put into words, with the path it names.
        {[&] { fs::directory_iterator{missing}; },
         "Cannot open the folder " + missing + ": No such file or directory."},
        {[&] { fs::rename(missing, other); },
         "Cannot rename " + missing + " to " + other + ": No such file or directory."},
        {[&] { (void)fs::last_write_time(missing); },
         "Cannot read the time of " + missing + ": No such file or directory."},
        // The launcher's own: its words kept, the path added only where the words do not name it already.
        {[&] {
             throw fs::filesystem_error("Cannot create the file", fs::path(missing),
                                        std::make_error_code(std::errc::permission_denied));
         },
         "Cannot create the file " + missing + ": Permission denied."},
        {[&] {
             throw fs::filesystem_error("Refusing to write the package entry \"../x\" to " + other +
                                            ", outside the folder " + missing,
                                        fs::path(other), fs::path(missing),
                                        std::make_error_code(std::errc::permission_denied));
         },
         "Refusing to write a package entry to " + other + ", outside the folder " + missing +
             ": Permission denied."},
        {[&] {
             throw fs::filesystem_error("Expected a regular file at", fs::path(missing), std::error_code());
         },
         "Expected a regular file at " + missing + "."},
        {[&] {
             throw std::system_error(EACCES, std::generic_category(), "Cannot open the lock file " + missing);
         },
         "Cannot open the lock file " + missing + ": Permission denied."},
        // Every other message is the launcher's own sentence or a fixed text, shown exactly.
        {[] { throw LarkspurCommon::AccessDeniedError(); }, "Invalid password or corrupted file."},
        {[] { throw std::runtime_error("Manifest file not found"); }, "Manifest file not found"},
        {[] { throw ArgumentNullError("Catalog", "FileCatalog.lkfc"); },
         "The game file FileCatalog.lkfc has no value for \"Catalog\". Please re-install or re-download the "
         "game."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BoxTextOf(c.fail), c.box);
    }
}

}  // namespace
}  // namespace Corvane::Fenwick
