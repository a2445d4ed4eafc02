#pragma once

#include <string>
#include <string_view>

namespace Platform {

// Replaces the file at path with content, whole or not at all: the content goes to a new file beside it,
// reaches the disk, and then takes the old file's place in one rename. The folder must exist. On failure the
// earlier file is untouched and the new one removed; errors are std::filesystem::filesystem_error naming the
// path.
void ReplaceFileContent(const std::string& path, std::string_view content);

// The same without waiting for the disk: readers still see the old file or the new one whole, but after a
// crash of the system the file may be empty or missing. For files whose loss costs nothing but time (waiting
// for the disk can stall other writers on the same file system for as long as it takes to flush).
void ReplaceFileContentUnsynced(const std::string& path, std::string_view content);

}  // namespace Platform
