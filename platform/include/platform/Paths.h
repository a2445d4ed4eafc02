// The platform's rules for path text: which characters separate folders, which paths are rooted, how two
// paths join, and whether a file exists. Paths are UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace Platform {

inline constexpr char DirectorySeparator = '/';

bool IsDirectorySeparator(char c);

// Rooted: begins with a directory separator.
bool IsPathRooted(std::string_view path);

// Joins two paths: an empty part is skipped, a rooted second part discards the first, and otherwise one
// separator goes between them unless the first already ends in one.
std::string CombinePaths(std::string_view first, std::string_view second);

// The path without trailing separators; the root itself stays as it is.
std::string WithoutTrailingSeparators(std::string path);

// True only for an existing file (a link to a file counts). False for an empty path, a path ending in a
// separator, a folder, or a path that cannot be examined.
bool FileExists(const std::string& path);

// True for an existing folder (a link to a folder counts); false otherwise, errors included.
bool FolderExists(const std::string& path);

}  // namespace Platform
