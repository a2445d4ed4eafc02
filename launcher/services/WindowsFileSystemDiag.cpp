#include "services/WindowsFileSystemDiag.h"

#include <filesystem>
#include <limits>

#include "platform/Disk.h"

namespace Corvane::Fenwick {

DiskCheckResult WindowsFileSystemDiag::Judge(bool driveExists, bool hasFullAccess, std::int64_t freeBytes,
                                             std::int64_t requiredMB) {
    if (!driveExists) {
        return DiskCheckResult::DriveNotFound;
    }
    constexpr std::int64_t bytesPerMB = 1048576;
    // requiredMB x 1048576 would overflow for huge values either way: no disk has that much room, and a
    // requirement below every possible amount is always met.
    constexpr std::int64_t largestMB = std::numeric_limits<std::int64_t>::max() / bytesPerMB;
    constexpr std::int64_t smallestMB = std::numeric_limits<std::int64_t>::min() / bytesPerMB;
    const bool enoughSpace =
        requiredMB < smallestMB || (requiredMB <= largestMB && freeBytes > requiredMB * bytesPerMB);
    if (!enoughSpace) {
        return DiskCheckResult::NotEnoughSpace;
    }
    return hasFullAccess ? DiskCheckResult::Ok : DiskCheckResult::AccessDenied;
}

namespace {

// A cache root that does not exist yet (a fresh account has no ~/.cache) is created by the install, so the
// folder that will receive it is the one whose rights count.
std::filesystem::path NearestExistingFolder(const std::string& path) {
    auto folder = std::filesystem::absolute(path).lexically_normal();
    std::error_code error;
    while (std::filesystem::status(folder, error).type() == std::filesystem::file_type::not_found &&
           folder.has_relative_path()) {
        folder = folder.parent_path();
    }
    return folder;
}

}  // namespace

int WindowsFileSystemDiag::DiskCheck(const std::string& path, std::int64_t requiredMB) {
    const bool hasAccess = Platform::Disk::HasFullAccess(NearestExistingFolder(path));
    const auto drive = Platform::Disk::RootOf(path);
    if (!Platform::Disk::FolderExists(drive)) {
        return static_cast<int>(DiskCheckResult::DriveNotFound);
    }
    return static_cast<int>(Judge(true, hasAccess, Platform::Disk::FreeBytes(drive), requiredMB));
}

}  // namespace Corvane::Fenwick
