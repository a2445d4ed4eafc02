#include "services/WindowsFileSystemDiag.h"

#include <limits>

#include "platform/Disk.h"

namespace Corvane::Fenwick {

DiskCheckResult WindowsFileSystemDiag::Judge(bool driveExists, bool hasFullAccess, std::int64_t freeBytes,
                                             std::int64_t requiredMB) {
    if (!driveExists) {
        return DiskCheckResult::DriveNotFound;
    }
    constexpr std::int64_t bytesPerMB = 1048576;
    // requiredMB x 1048576 would overflow for huge values; no disk has that much room.
    const bool enoughSpace = requiredMB <= std::numeric_limits<std::int64_t>::max() / bytesPerMB &&
                             freeBytes > requiredMB * bytesPerMB;
    if (!enoughSpace) {
        return DiskCheckResult::NotEnoughSpace;
    }
    return hasFullAccess ? DiskCheckResult::Ok : DiskCheckResult::AccessDenied;
}

int WindowsFileSystemDiag::DiskCheck(const std::string& path, std::int64_t requiredMB) {
    const bool hasAccess = Platform::Disk::HasFullAccess(path);
    const auto drive = Platform::Disk::RootOf(path);
    if (!Platform::Disk::FolderExists(drive)) {
        return static_cast<int>(DiskCheckResult::DriveNotFound);
    }
    return static_cast<int>(Judge(true, hasAccess, Platform::Disk::FreeBytes(drive), requiredMB));
}

}  // namespace Corvane::Fenwick
