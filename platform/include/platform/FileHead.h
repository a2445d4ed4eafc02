// The first bytes of a file, for readers that only want a look and must never be held up by what they find.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace Platform {

// Up to maxBytes from the start of the regular file at path (fewer when the file is shorter). None when no
// regular file stands there: nothing, a folder, a FIFO, a device, or a symbolic link, which is not followed;
// none too when it cannot be opened or read. Never waits for a writer or a device.
std::optional<std::string> ReadFileHead(const std::string& path, std::size_t maxBytes);

}  // namespace Platform
