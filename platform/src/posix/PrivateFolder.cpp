#include "platform/PrivateFolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "platform/Explained.h"

namespace Platform {

bool CreatePrivateFolder(const std::filesystem::path& folder) {
    const auto fail = [&folder](int error) {
        throw ExplainedFilesystemError("Cannot create the folder", folder,
                                       std::error_code(error, std::generic_category()),
                                       "FolderCannotBeCreated");
    };
    if (::mkdir(folder.c_str(), 0700) != 0) {
        const int error = errno;
        struct stat info {};
        if (error == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            return false;
        }
        fail(error);
    }
    // The file-creation mask can only take bits away, and a mask that took the owner's own would leave a
    // folder nobody can use.
    if (::chmod(folder.c_str(), 0700) != 0) {
        fail(errno);
    }
    return true;
}

}  // namespace Platform
