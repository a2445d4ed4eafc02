/*
 * Turns entry names into text paths: FullPath resolves '.' and '..' in an absolute path by text
 * alone, never looking at the disk, and SanitizeName replaces characters that file names may not
 * hold.
 */
#include "EntryNames.h"

#include <string_view>
#include <vector>

namespace Tessel::Package::Core::Detail {

std::string FullPath(const std::string& absolutePath) {
    // The segments are views into absolutePath, so nothing is copied until the result is built;
    // "/a//b/../c/" gives "/a/c/", and "/.." gives "/".
    std::vector<std::string_view> segments;
    std::string_view rest = absolutePath;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (segment.empty() || segment == ".") {
            continue;
        }
        if (segment == "..") {
            if (!segments.empty()) {
                segments.pop_back();
            }
            continue;
        }
        segments.push_back(segment);
    }
    std::string result;
    for (const auto segment : segments) {
        result += '/';
        result += segment;
    }
    // An empty result is the root; an input ending in '/' keeps one, and "/" alone gets only one.
    if (result.empty() || (!absolutePath.empty() && absolutePath.back() == '/')) {
        result += '/';
    }
    return result;
}

bool IsFullyQualified(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

std::string SanitizeName(const std::string& name, bool keepDriveRoot) {
    std::string result = name;
    std::size_t start = 0;
    // A drive root ("C:\") keeps its colon; on this platform no name is rooted that way.
    if (keepDriveRoot && result.size() >= 3 && result[1] == ':' && IsFullyQualified(result)) {
        start = 3;
    }
    for (std::size_t i = start; i < result.size(); ++i) {
        const auto c = static_cast<unsigned char>(result[i]);
        // Bytes of 0x80 and up pass unchanged, and so do '/' and '\\'.
        if (c < 0x20 || c == '"' || c == '*' || c == ':' || c == '<' || c == '>' || c == '?' || c == '|') {
            result[i] = '_';
        }
    }
    return result;
}

}  // namespace Tessel::Package::Core::Detail
