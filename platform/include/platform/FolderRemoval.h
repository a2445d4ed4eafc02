// Recursive deletion that stays inside the tree it was given.
#pragma once

#include <chrono>
#include <filesystem>

namespace Platform {

// Deletes the folder at path with everything below it. Symbolic links inside the tree are removed as links;
// their targets are never entered or touched, even when a link replaces a folder while the deletion runs
// (every step opens relative to its parent's descriptor without following links). When path itself is a
// symbolic link, only the link is removed. Does nothing when nothing exists at path. Failures are
// std::filesystem::filesystem_error naming the entry that could not be removed; what was removed before stays
// removed.
void RemoveFolderTree(const std::filesystem::path& path);

// Removes the folder at path when it is an empty folder (not a link) of the effective user's whose listing
// last changed at least minimumAge ago; true when it was removed. Nothing else is ever removed: what is not
// empty when the removal comes stays, whatever was true when it was looked at. No failure is thrown.
bool RemoveStaleEmptyFolder(const std::filesystem::path& path, std::chrono::seconds minimumAge);

// Whether the folder is the root of a file system: "/" or a mount point (its device differs from its
// parent's). False when the folder cannot be examined.
bool IsFileSystemRoot(const std::filesystem::path& folder);

}  // namespace Platform
