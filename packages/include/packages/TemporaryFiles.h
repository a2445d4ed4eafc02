// The temporary files that an extraction or an update writes beside an entry's place before renaming it in.
// A process killed in between leaves them behind, where they only take up room.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace Tessel::Package::Core {

// A fresh temporary file name: ".tessel-", 16 lowercase hexadecimal digits, ".part".
std::string NewTemporaryFileName();

// Whether name (a file name alone, without a folder) has the form of NewTemporaryFileName.
bool IsTemporaryFileName(std::string_view name);

// Removes every file and link below folder whose name has that form, at any depth, never following a link;
// folders and every other name stay. Nothing happens when folder does not exist. It must not run beside an
// extraction or update into the same folder, whose temporary files it would take away. Best effort: an entry
// that cannot be reached or removed stays, since a leftover costs only room.
void RemoveTemporaryFiles(const std::filesystem::path& folder);

}  // namespace Tessel::Package::Core
