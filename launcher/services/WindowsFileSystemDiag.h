// The disk check of the cache drive. The name is the service's own; on Linux the "drive" is the file system
// that holds the path (its mount point), and "full control" is the right to list, create, delete and enter.
#pragma once

#include "services/IFileSystemDiag.h"

namespace Corvane::Fenwick {

class WindowsFileSystemDiag : public IFileSystemDiag {
public:
    // A path that does not exist yet is judged by the nearest folder above it, where it would be created.
    // Fails with the platform's error when that is no folder or cannot be examined.
    int DiskCheck(const std::string& path, std::int64_t requiredMB) override;

    // The verdict from the facts: a missing drive first, then space (strictly more free bytes than required),
    // then access. A requirement too large to count in bytes is never met.
    static DiskCheckResult Judge(bool driveExists, bool hasFullAccess, std::int64_t freeBytes,
                                 std::int64_t requiredMB);
};

}  // namespace Corvane::Fenwick
