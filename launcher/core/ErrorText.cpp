#include "core/ErrorText.h"

#include <cxxabi.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <typeinfo>
#include <utility>

#include "platform/Explained.h"
#include "properties/CompositeFormat.h"
#include "properties/PlayerMessages.h"
#include "services/PackageManager.h"

namespace Corvane::Fenwick {

std::string FullErrorText(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    std::string type = (status == 0 && demangled) ? demangled.get() : mangled;
    return type + ": " + error.what();
}

namespace {

using Properties::PlayerMessages;

// What a file operation of the C++ library could not do, from its message's words, in the player's language.
// Our own file errors name their sentence instead (Platform::Explained). The path goes in as {0}.
constexpr std::array<std::pair<std::string_view, std::string_view>, 21> FileActions{{
    {"directory iterator cannot open directory", "FolderCannotBeOpened"},
    {"recursive directory iterator cannot open directory", "FolderCannotBeOpened"},
    {"directory iterator cannot advance", "FolderCannotBeRead"},
    {"recursive directory iterator cannot advance", "FolderCannotBeRead"},
    {"cannot create directories", "FolderCannotBeCreated"},
    {"cannot create directory", "FolderCannotBeCreated"},
    {"cannot remove all", "EntryCannotBeDeleted"},
    {"cannot remove", "EntryCannotBeDeleted"},
    {"cannot rename", "EntryCannotBeRenamed"},
    {"cannot copy file", "EntryCannotBeCopied"},
    {"cannot get file time", "EntryTimeCannotBeRead"},
    {"cannot set file time", "EntryTimeCannotBeSet"},
    {"cannot make canonical path", "EntryCannotBeFound"},
    {"cannot make absolute path", "EntryCannotBeFound"},
    {"status", "EntryCannotBeExamined"},
    {"cannot set permissions", "EntryPermissionsCannotBeChanged"},
    {"cannot create file", "FileCannotBeCreated"},
    {"cannot lock file", "FileCannotBeLocked"},
    {"cannot write file", "FileCannotBeWritten"},
    {"cannot create hard link", "HardLinkCannotBeCreated"},
    {"cannot create symbolic link", "SymbolicLinkCannotBeCreated"},
}};

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string Sentence(std::string text) {
    if (!text.empty()) {
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        if (text.back() != '.' && text.back() != '!' && text.back() != '?') {
            text += '.';
        }
    }
    return text;
}

// The sentence of key in the player's language with the arguments in place; none when the table lacks it.
std::optional<std::string> Worded(std::string_view key, std::span<const std::string> arguments) {
    const auto text = PlayerMessages::Find(key);
    if (!text) {
        return std::nullopt;
    }
    try {
        return FormatComposite(*text, arguments);
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

// A sentence, then the system's own reason, as the system words it.
std::string WithReason(const std::string& sentence, const std::error_code& code) {
    return Sentence(code ? sentence + ": " + code.message() : sentence);
}

// The library's message is "filesystem error: " + what was being done + ": " + the reason, then each path
// in brackets. Its parts are known, so they are taken off exactly rather than guessed.
std::string FileSystemSentence(const std::filesystem::filesystem_error& error) {
    std::string_view text = error.what();
    constexpr std::string_view prefix = "filesystem error: ";
    if (text.starts_with(prefix)) {
        text.remove_prefix(prefix.size());
    }
    for (const auto* path : {&error.path2(), &error.path1()}) {
        const std::string bracketed = " [" + path->string() + "]";
        if (!path->empty() && EndsWith(text, bracketed)) {
            text.remove_suffix(bracketed.size());
        }
    }
    // The library appends the code's message even for no error ("Success"); only a real one is a reason.
    const std::string message = error.code().message();
    if (EndsWith(text, ": " + message)) {
        text.remove_suffix(message.size() + 2);
    }
    const std::string first = error.path1().string();
    const std::string second = error.path2().string();
    std::string_view key = "FileOperationFailed";
    for (const auto& [action, actionKey] : FileActions) {
        if (text == action) {
            key = actionKey;
            break;
        }
    }
    std::string place = first;
    if (!second.empty()) {
        const std::array<std::string, 2> paths{first, second};
        place = Worded("PathToPath", paths).value_or(first + " " + second);
    }
    const std::array<std::string, 1> arguments{place};
    return WithReason(Worded(key, arguments).value_or(place), error.code());
}

// Why a package failed, as the sentence after its name says.
std::string PackageFailureReasonText(const PackageInstallError& error) {
    const auto& arguments = error.ReasonArguments();
    switch (error.Reason()) {
        case PackageFailureReason::FileMissing:
            return PlayerMessages::Get("PackageFileMissing");
        case PackageFailureReason::NoSpace:
            return Worded("PackageNoSpace", arguments).value_or(error.what());
        case PackageFailureReason::System:
            return Worded(arguments.size() > 1 ? "PackageSystemFailureAt" : "PackageSystemFailure", arguments)
                .value_or(error.what());
        case PackageFailureReason::CacheShape:
        case PackageFailureReason::Other:
            break;
    }
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        return Sentence(PlayerErrorText(cause));
    } catch (...) {
    }
    return error.what();
}

std::string PackageFailureSentence(const PackageInstallError& error) {
    const std::array<std::string, 2> arguments{error.PackagePath(), PackageFailureReasonText(error)};
    return Worded(error.Update() ? "PackageNotUpdated" : "PackageNotInstalled", arguments)
        .value_or(error.what());
}

}  // namespace

std::string PlayerErrorText(const std::exception& error) {
    if (const auto* install = dynamic_cast<const PackageInstallError*>(&error)) {
        return PackageFailureSentence(*install);
    }
    // Before the file-system wording: a file error of ours names its sentence, whatever its English says.
    const auto* systemError = dynamic_cast<const std::system_error*>(&error);
    if (const auto* explained = dynamic_cast<const Platform::Explained*>(&error);
        explained != nullptr && !explained->MessageId().empty()) {
        if (auto worded = Worded(explained->MessageId(), explained->MessageArguments())) {
            return systemError != nullptr ? WithReason(*worded, systemError->code()) : *worded;
        }
    }
    if (const auto* fileError = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        return FileSystemSentence(*fileError);
    }
    if (systemError != nullptr) {
        return Sentence(error.what());
    }
    return error.what();
}

}  // namespace Corvane::Fenwick
