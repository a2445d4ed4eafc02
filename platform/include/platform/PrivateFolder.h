// Folders that only their owner may enter: for data that other accounts must not read.
#pragma once

#include <filesystem>

namespace Platform {

// Creates the folder (its parent must exist) so that only the current user may list, enter or write it,
// from the moment it exists. True when it was made here; false when a folder is already there, which is left
// as it is. Anything else in its place, and every other failure, is std::filesystem::filesystem_error.
bool CreatePrivateFolder(const std::filesystem::path& folder);

}  // namespace Platform
