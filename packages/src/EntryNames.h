// The names of archive entries as text: made safe for every platform the packages serve, and resolved against
// the destination before anything is written.
#pragma once

#include <string>

namespace Tessel::Package::Core::Detail {

// An absolute path with '.' and '..' segments and repeated separators removed, as text; '..' stops at the
// root. A trailing separator is kept.
std::string FullPath(const std::string& absolutePath);

// Replaces the characters that are not allowed in file names on every platform the packages serve.
std::string SanitizeName(const std::string& name, bool keepDriveRoot);

bool IsFullyQualified(const std::string& path);

}  // namespace Tessel::Package::Core::Detail
