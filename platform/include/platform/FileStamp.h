// What a file's content looked like at one moment, told without reading the content.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace Platform {

// The file's identity, size, and modification and status-change times. A write or a replacement changes the
// status-change time, which no program can set back, so an equal stamp means the content is as it was.
struct FileStamp {
    std::uint64_t device, inode;
    std::int64_t size, modifiedNs, changedNs;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at path, following links; none when it cannot be examined.
std::optional<FileStamp> StampOf(const std::filesystem::path& path);
// The stamp of the open file fd; none when it cannot be examined.
std::optional<FileStamp> StampOfDescriptor(int fd);

}  // namespace Platform
