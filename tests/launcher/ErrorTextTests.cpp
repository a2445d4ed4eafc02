// What the error box and standard output make of an error, in the player's language.
#include "core/ErrorText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <stdexcept>
#include <system_error>

#include "common/JsonException.h"
#include "common/ProtectedFileErrors.h"
#include "packages/PackageErrors.h"
#include "platform/AesCbcDecryptStream.h"
#include "platform/BrotliDecodeStream.h"
#include "platform/ChangeWatcher.h"
#include "platform/Explained.h"
#include "platform/Process.h"
#include "platform/Stream.h"
#include "properties/UICulture.h"
#include "services/ArgumentNullError.h"
#include "services/PackageManager.h"
#include "services/PathRules.h"
#include "support/Scratch.h"
#include "viewmodels/GameCommandLine.h"

namespace Corvane::Fenwick {
namespace {

namespace fs = std::filesystem;

// Runs fail and returns the box text of what it throws. Only std::exception is caught, so anything
// else escapes the test. If nothing is thrown, a failure is recorded and the empty string is
// returned, which also fails the caller's comparison.
std::string BoxTextOf(const std::function<void()>& fail) {
    try {
        fail();
    } catch (const std::exception& error) {
        return PlayerErrorText(error);
    }
    ADD_FAILURE() << "nothing was thrown";
    return "";
}

// Library filesystem errors and the launcher's own explained errors must read as full sentences
// that carry the paths involved.
TEST(ErrorTextTest, FileSystemErrorsBecomeSentencesThatNameTheirFiles) {
    Support::ScratchFolder scratch;
    // Neither path is ever created, so every library call on them fails with "No such file or
    // directory".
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
        // The launcher's own name their sentence: the path goes where the sentence puts it.
        {[&] {
             // An ExplainedFilesystemError carries a sentence, a path, an error code and a key.
             // Its box is the sentence, the path, then ": ", the code's description and a period.
             throw Platform::ExplainedFilesystemError("Cannot create the file", fs::path(missing),
                                                      std::make_error_code(std::errc::permission_denied),
                                                      "FileCannotBeCreated");
         },
         "Cannot create the file " + missing + ": Permission denied."},
        {[&] {
             // The thrown message names the entry "../x", but the expected box drops that name and
             // reads "a package entry". The box is worded from the key and the two paths, not from
             // the message.
             throw Platform::ExplainedFilesystemError("Refusing to write the package entry \"../x\" to " +
                                                          other + ", outside the folder " + missing,
                                                      fs::path(other), fs::path(missing),
                                                      std::make_error_code(std::errc::permission_denied),
                                                      "PackageEntryOutsideRefused");
         },
         "Refusing to write a package entry to " + other + ", outside the folder " + missing +
             ": Permission denied."},
        {[&] {
             // With an empty error code, the box ends in a period right after the path and gives
             // no reason.
             throw Platform::ExplainedFilesystemError("Expected a regular file at", fs::path(missing),
                                                      std::error_code(), "FileExpected");
         },
         "Expected a regular file at " + missing + "."},
        {[&] {
             // A std::system_error with the generic category keeps the launcher's sentence and
             // appends the description of EACCES.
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
    // Each case's thrower runs once, and its box must match the text exactly.
    for (const auto& c : cases) {
        EXPECT_EQ(BoxTextOf(c.fail), c.box);
    }
}

// One row of the culture test: a label for the trace, the thrower, and the expected wording in
// each culture.
struct WordedCase {
    const char* label;
    std::function<void()> fail;
    std::string english;  // the box exactly, in the neutral culture
    std::string greek;    // the box exactly under Greek; empty: checked only for being Greek
};

// The culture is held by a ScopedUICulture for this one call, so each wording is taken under a
// single culture.
std::string WordedIn(const std::string& culture, const std::function<void()>& fail) {
    const ScopedUICulture scope(culture);
    return BoxTextOf(fail);
}

// Captures the error by value and throws a copy of its exact type on each call. The same case can
// therefore run once per culture.
template <class Error>
std::function<void()> Throwing(Error error) {
    return [error] { throw error; };
}

// A package failure made while its cause is being handled, as the package manager makes it.
std::function<void()> PackageFailing(const std::exception_ptr& cause, PackageFailureReason reason,
                                     const std::vector<std::string>& arguments, bool update = false) {
    // The lambda copies the cause, reason and arguments, so it stays valid after the caller's
    // vector is gone.
    return [=] {
        try {
            // Rethrowing inside the try makes the cause the exception being handled while
            // PackageInstallError is built. The Other-reason case shows the cause's own wording
            // after "could not be installed:".
            std::rethrow_exception(cause);
        } catch (...) {
            // The update flag switches "installed" to "updated" in the box. The reason and the
            // arguments choose the clause after the colon, as the package cases below show.
            throw PackageInstallError("(log text)", "/games/demo/Packages/base.tpk", update, reason,
                                      arguments);
        }
    };
}

// Every kind of sentence our code can put in a box, each from the error that carries it, in both cultures.
// A sentence whose Greek form is missing comes out in English under Greek, and fails here.
TEST(ErrorTextTest, EveryErrorOfOursIsWordedInThePlayersLanguage) {
    Support::ScratchFolder scratch;
    const std::string missing = (scratch / "save").string();
    const std::string config = (scratch / "GameConfig.lkcf").string();
    const std::string package = "/games/demo/Packages/base.tpk";
    // Taken from the platform's own description of the code, so the expected texts follow whatever
    // wording the standard library gives.
    const std::string reason = std::make_error_code(std::errc::permission_denied).message();
    Support::WriteFile(scratch / "runtime" / "nw", "not a program");
    // Mode 0644 leaves out every execute bit, so starting this file as a program is refused with
    // permission denied.
    fs::permissions(scratch / "runtime" / "nw", fs::perms(0644));
    const std::string runtime = (scratch / "runtime" / "nw").string();

    // Every case names the exact English box. An empty Greek text is checked only for differing
    // from the English one.
    const std::vector<WordedCase> cases = {
        {"missing setting", Throwing(ArgumentNullError("BootInfo")),
         "The game file GameConfig.lkcf has no value for \"BootInfo\". Please re-install or re-download the "
         "game.",
         "Το αρχείο του παιχνιδιού GameConfig.lkcf δεν έχει τιμή για το \"BootInfo\". Παρακαλώ "
         "επανεγκαταστήστε ή κατεβάστε ξανά το παιχνίδι."},
        {"damaged configuration",
         Throwing(Platform::BrotliDecodeError("(log text)", "FileDataDamaged", {config})),
         "The file " + config +
             " cannot be read. The compressed data is damaged and cannot be unpacked. Please re-install or "
             "re-download the game.",
         "Το αρχείο " + config +
             " δεν μπορεί να διαβαστεί. Τα συμπιεσμένα δεδομένα είναι κατεστραμμένα και δεν μπορούν να "
             "αποσυμπιεστούν. Παρακαλώ επανεγκαταστήστε ή κατεβάστε ξανά το παιχνίδι."},
        {"cut configuration",
         Throwing(Platform::BrotliDecodeError("(log text)", "FileDataIncomplete", {config})),
         "The file " + config +
             " cannot be read. The compressed data is incomplete: it ends before its last block. Please "
             "re-install or re-download the game.",
         ""},
        {"unreadable settings", Throwing(LarkspurCommon::JsonException("Invalid value", 3, 7, 40, config)),
         "The file " + config +
             " holds settings that cannot be read (line 3, column 7). Please re-install or re-download the "
             "game.",
         ""},
        {"unreadable settings of no named file",
         Throwing(LarkspurCommon::JsonException("Invalid value", 3, 7, 40)),
         "Settings cannot be read: the text is not valid at line 3, column 7.", ""},
        {"game runtime that cannot start",
         [&] {
             // No arguments are given; the failure comes from Start on a file that cannot be run.
             Platform::Process process(runtime, "");
             process.Start();
         },
         "Cannot start the program " + runtime + ": " + reason + ".",
         "Δεν είναι δυνατή η εκκίνηση του προγράμματος " + runtime + ": " + reason + "."},
        {"package file missing",
         PackageFailing(std::make_exception_ptr(std::runtime_error("x")), PackageFailureReason::FileMissing,
                        {}),
         "The game data package \"" + package + "\" could not be installed: the file does not exist.",
         "Το πακέτο δεδομένων του παιχνιδιού \"" + package +
             "\" δεν μπόρεσε να εγκατασταθεί: το αρχείο δεν υπάρχει."},
        {"package with damaged data",
         PackageFailing(std::make_exception_ptr(Platform::BrotliDecodeError("(log text)", "DataDamaged")),
                        PackageFailureReason::Other, {}),
         "The game data package \"" + package +
             "\" could not be installed: The compressed data is damaged and cannot be unpacked.",
         "Το πακέτο δεδομένων του παιχνιδιού \"" + package +
             "\" δεν μπόρεσε να εγκατασταθεί: Τα συμπιεσμένα δεδομένα είναι κατεστραμμένα και δεν μπορούν να "
             "αποσυμπιεστούν."},
        {"package update on a full disk",
         PackageFailing(std::make_exception_ptr(std::runtime_error("x")), PackageFailureReason::NoSpace,
                        {"/cache/"}, true),
         "The game data package \"" + package +
             "\" could not be updated: there is not enough free space for the game's data in \"/cache/\".",
         ""},
        {"package refused by the system",
         PackageFailing(std::make_exception_ptr(std::runtime_error("x")), PackageFailureReason::System,
                        {reason, "/cache/GameData/a.txt"}),
         "The game data package \"" + package + "\" could not be installed: the system reported \"" + reason +
             "\" for \"/cache/GameData/a.txt\".",
         ""},
        {"package refused by the system, no file",
         PackageFailing(std::make_exception_ptr(std::runtime_error("x")), PackageFailureReason::System,
                        {reason}),
         "The game data package \"" + package + "\" could not be installed: the system reported \"" + reason +
             "\".",
         ""},
        {"package not a tar", Throwing(Tessel::Package::Core::ArchiveFormatError("Invalid tar data: x")),
         "The package's contents are damaged: they are not valid package data.", ""},
        {"package entry kind",
         Throwing(Tessel::Package::Core::UnsupportedEntryKindError("Entry x is a FIFO")),
         "The package holds an entry of a kind that cannot be extracted.", ""},
        {"package with trailing data",
         Throwing(Platform::TrailingDataError("(log text)", "PackageDataTrailing", {package})),
         "The package \"" + package + "\" is damaged: other data follows its compressed content.", ""},
        {"trailing data", Throwing(Platform::TrailingDataError("(log text)", "DataTrailing")),
         "Other data follows the end of the compressed data: the file is damaged.", ""},
        {"incomplete data", Throwing(Platform::BrotliDecodeError("(log text)", "DataIncomplete")),
         "The compressed data is incomplete: it ends before its last block.", ""},
        {"damaged encrypted data",
         Throwing(Platform::CryptographicError("(log text)", "EncryptedDataDamaged")),
         "The encrypted data is damaged or cut short, or was encrypted with another key.", ""},
        {"decryption not set up", Throwing(Platform::CryptographicError("(log text)", "DecryptionNotSetUp")),
         "The decryption could not be set up.", ""},
        {"decryption without memory",
         Throwing(Platform::CryptographicError("(log text)", "DecryptionOutOfMemory")),
         "The decryption could not be set up: the system is out of memory.", ""},
        {"package key", Throwing(Platform::CryptographicError("(log text)", "PackageKeyNotDerived")),
         "The package key could not be derived from its password.", ""},
        {"key iterations", Throwing(Platform::CryptographicError("(log text)", "KeyWithoutIterations")),
         "A key cannot be derived with fewer than one iteration.", ""},
        {"canceled", Throwing(Platform::OperationCanceledError()), "The operation was canceled.", ""},
        {"configured package without id", Throwing(PackageListError::ConfiguredWithoutId()),
         "A base package in GameConfig.lkcf has no id.", ""},
        {"installed package without id", Throwing(PackageListError::InstalledWithoutId("/cache/list.json")),
         "A package listed in /cache/list.json has no id.", ""},
        {"configured id twice", Throwing(PackageListError::DuplicateId("base")),
         "Two base packages in GameConfig.lkcf have the id \"base\". Please re-install or re-download the "
         "game.",
         ""},
        {"save slot", Throwing(ViewModels::SlotNumberError(missing)),
         "The save file " + missing +
             " has a slot number too large to load. Rename or remove it to load another save.",
         ""},
        {"save names",
         Throwing(ViewModels::SaveNamePatternError(std::regex_error(std::regex_constants::error_paren),
                                                   "file(", "rpgsave")),
         "The save file names \"file(\" and \"rpgsave\" in GameConfig.lkcf do not form a valid pattern. "
         "Please "
         "re-install or re-download the game.",
         ""},
        {"watch", Throwing(Platform::WatchLimitError(ENOSPC, "x", "FolderCannotBeWatched", {missing})),
         "Cannot watch the folder " + missing +
             " for changes: " + std::make_error_code(std::errc::no_space_on_device).message() + ".",
         ""},
        // File operations: the library's words and ours, with the paths they name.
        {"folder that cannot be opened", [&] { fs::directory_iterator{missing}; },
         "Cannot open the folder " + missing + ": " +
             std::make_error_code(std::errc::no_such_file_or_directory).message() + ".",
         "Δεν είναι δυνατό να ανοίξει ο φάκελος " + missing + ": " +
             std::make_error_code(std::errc::no_such_file_or_directory).message() + "."},
        {"rename", [&] { fs::rename(missing, missing + "2"); },
         "Cannot rename " + missing + " to " + missing +
             "2: " + std::make_error_code(std::errc::no_such_file_or_directory).message() + ".",
         "Δεν είναι δυνατή η μετονομασία του " + missing + " σε " + missing +
             "2: " + std::make_error_code(std::errc::no_such_file_or_directory).message() + "."},
        {"file where a folder is needed",
         Throwing(Platform::ExplainedFilesystemError(
             "A file stands where a folder is needed at", fs::path(missing),
             std::make_error_code(std::errc::not_a_directory), "FileWhereFolderNeeded")),
         "A file stands where a folder is needed at " + missing + ": " +
             std::make_error_code(std::errc::not_a_directory).message() + ".",
         ""},
        {"package entry outside",
         Throwing(Platform::ExplainedFilesystemError(
             "Refusing to write the package entry \"../x\" to /a/x, outside the folder /a/b",
             fs::path("/a/x"), fs::path("/a/b"), std::make_error_code(std::errc::permission_denied),
             "PackageEntryOutsideRefused")),
         "Refusing to write a package entry to /a/x, outside the folder /a/b: " + reason + ".", ""},
        // Ours are worded from the sentence they name: English worded otherwise keeps its sentence.
        {"reworded file error",
         Throwing(Platform::ExplainedFilesystemError("Could not open this one", fs::path(missing),
                                                     std::make_error_code(std::errc::permission_denied),
                                                     "FileCannotBeOpened")),
         "Cannot open the file " + missing + ": " + reason + ".",
         "Δεν είναι δυνατό να ανοίξει το αρχείο " + missing + ": " + reason + "."},
        {"reworded file error without a reason",
         Throwing(Platform::ExplainedFilesystemError("Not a plain file", fs::path(missing), std::error_code(),
                                                     "FileExpected")),
         "Expected a regular file at " + missing + ".", ""},
        {"reworded error with two paths",
         Throwing(Platform::ExplainedFilesystemError(
             "Entry \"../x\" leads out", fs::path("/a/x"), fs::path("/a/b"),
             std::make_error_code(std::errc::permission_denied), "PackageEntryOutsideRefused")),
         "Refusing to write a package entry to /a/x, outside the folder /a/b: " + reason + ".", ""},
        {"unknown file operation",
         Throwing(fs::filesystem_error("something new", fs::path(missing),
                                       std::make_error_code(std::errc::permission_denied))),
         "A file operation failed on " + missing + ": " + reason + ".", ""},
    };
    // SCOPED_TRACE tags every failure in this iteration with the case label.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The empty culture name is the neutral culture, whose wording is English.
        const std::string english = WordedIn("", c.fail);
        const std::string greek = WordedIn("el-GR", c.fail);
        EXPECT_EQ(english, c.english);
        // German has no texts of its own here, so it must give exactly the English box.
        EXPECT_EQ(WordedIn("de-DE", c.fail), english);
        if (!c.greek.empty()) {
            // Greek is compared exactly only where a Greek text is given.
            EXPECT_EQ(greek, c.greek);
        }
        // A sentence without its Greek form comes out in English.
        EXPECT_NE(greek, english);
    }
}

// Texts that the game's files call for, and the service lookup's, are fixed: no culture changes them.
TEST(ErrorTextTest, FixedTextsStayAsTheyAre) {
    // Each fixed text is checked both in the neutral culture and under Greek.
    for (const char* culture : {"", "el-GR"}) {
        const ScopedUICulture scope(culture);
        EXPECT_EQ(PlayerErrorText(std::runtime_error("Manifest file not found")), "Manifest file not found");
        // A BrotliDecodeError built from a message alone shows that message, unlike the keyed ones
        // above, which are reworded.
        EXPECT_EQ(PlayerErrorText(Platform::BrotliDecodeError("Service missing")), "Service missing");
    }
}

}  // namespace
}  // namespace Corvane::Fenwick
