/*
 * Works on path text with '/' as the sole separator, and asks stat whether a path names a file or
 * a folder.
 */
#include "platform/Paths.h"

#include <sys/stat.h>

namespace Platform {

bool IsDirectorySeparator(char c) {
    return c == '/';
}

bool IsPathRooted(std::string_view path) {
    return !path.empty() && IsDirectorySeparator(path.front());
}

// A rooted second part replaces the first: "a" and "/b" give "/b"; "a/" and "b" give "a/b".
std::string CombinePaths(std::string_view first, std::string_view second) {
    if (second.empty()) {
        return std::string(first);
    }
    if (first.empty() || IsPathRooted(second)) {
        return std::string(second);
    }
    std::string joined(first);
    if (!IsDirectorySeparator(joined.back())) {
        joined.push_back(DirectorySeparator);
    }
    joined.append(second);
    return joined;
}

std::string WithoutTrailingSeparators(std::string path) {
    // Stops at one character, so "///" becomes "/" and the root keeps its name.
    while (path.size() > 1 && IsDirectorySeparator(path.back())) {
        path.pop_back();
    }
    return path;
}

bool FileExists(const std::string& path) {
    // A trailing '/' names a folder, so such a path is never a file.
    if (path.empty() || IsDirectorySeparator(path.back())) {
        return false;
    }
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool FolderExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace Platform
