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

int WindowsFileSystemDiag::DiskCheck(const std::string& path, std::int64_t requiredMB) {
    const bool hasAccess = Platform::Disk::HasFullAccess(path);
    const auto drive = Platform::Disk::RootOf(path);
    if (!Platform::Disk::FolderExists(drive)) {
        return static_cast<int>(DiskCheckResult::DriveNotFound);
    }
    return static_cast<int>(Judge(true, hasAccess, Platform::Disk::FreeBytes(drive), requiredMB));
}

}  // namespace Corvane::Fenwick
