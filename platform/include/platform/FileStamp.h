// What a file's content looked like at one moment, told without reading the content.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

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

// What stands at a name in a folder, looked at without following a link.
enum class EntryKind { RegularFile, Missing, Other };
// The stamp of the regular file name (one name, no separators) in the folder of folderFd, never following a
// link; kind says what stands there, and the stamp is set for a regular file only.
std::optional<FileStamp> StampOfFileAt(int folderFd, const std::string& name, EntryKind& kind);

}  // namespace Platform
