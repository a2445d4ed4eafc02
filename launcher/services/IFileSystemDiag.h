#pragma once

#include <cstdint>
#include <string>

namespace Corvane::Fenwick {

enum class DiskCheckResult { Ok = 0, DriveNotFound = 1, AccessDenied = 2, NotEnoughSpace = 3 };

// Tests the drive that will hold the cache.
class IFileSystemDiag {
public:
    virtual ~IFileSystemDiag() = default;

    // path: the folder whose drive is tested; requiredMB: the mebibytes that must be free (strictly more
    // bytes than requiredMB x 1048576). Returns a DiskCheckResult as int; space is judged before access.
    // Runs on the caller's thread.
    virtual int DiskCheck(const std::string& path, std::int64_t requiredMB) = 0;
};

}  // namespace Corvane::Fenwick
