#include "core/ErrorText.h"

#include <cxxabi.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <typeinfo>
#include <utility>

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

// What the C++ library's file operations say they could not do, in the player's words. The launcher's own
// file errors are worded where they are raised and pass through unchanged.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> LibraryActions{{
    {"directory iterator cannot open directory", "Cannot open the folder"},
    {"recursive directory iterator cannot open directory", "Cannot open the folder"},
    {"directory iterator cannot advance", "Cannot read the folder"},
    {"recursive directory iterator cannot advance", "Cannot read the folder"},
    {"cannot create directories", "Cannot create the folder"},
    {"cannot create directory", "Cannot create the folder"},
    {"cannot remove all", "Cannot delete"},
    {"cannot remove", "Cannot delete"},
    {"cannot rename", "Cannot rename"},
    {"cannot copy file", "Cannot copy"},
    {"cannot get file time", "Cannot read the time of"},
    {"cannot set file time", "Cannot set the time of"},
    {"cannot make canonical path", "Cannot find"},
    {"cannot make absolute path", "Cannot find"},
    {"status", "Cannot examine"},
    {"cannot set permissions", "Cannot change the permissions of"},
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
    const std::string reason = error.code() ? message : std::string();
    std::string action(text);
    for (const auto& [library, words] : LibraryActions) {
        if (text == library) {
            action = words;
            break;
        }
    }
    const std::string first = error.path1().string();
    const std::string second = error.path2().string();
    if (!first.empty() && action.find(first) == std::string::npos) {
        action += " " + first;
    }
    if (!second.empty() && action.find(second) == std::string::npos) {
        action += " to " + second;
    }
    return Sentence(reason.empty() ? action : action + ": " + reason);
}

}  // namespace

std::string PlayerErrorText(const std::exception& error) {
    if (const auto* fileError = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        return FileSystemSentence(*fileError);
    }
    if (dynamic_cast<const std::system_error*>(&error) != nullptr) {
        return Sentence(error.what());
    }
    return error.what();
}

}  // namespace Corvane::Fenwick
