#include "platform/KnownFolders.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "PasswordDatabase.h"
#include "platform/Explained.h"
#include "platform/Paths.h"

namespace Platform {

namespace {

std::string WithTrailingSeparator(std::string folder) {
    if (folder.empty() || !IsDirectorySeparator(folder.back())) {
        folder.push_back(DirectorySeparator);
    }
    return folder;
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string HomeFromPasswordDatabase() {
    int error = 0;
    const auto home = PasswordDatabaseHome(error);
    if (error != 0) {
        throw ExplainedSystemError(
            error, "Cannot find your home folder: HOME is not set and the user database cannot be read",
            "HomeFolderUnreadable", {});
    }
    if (!home || home->empty()) {
        throw ExplainedSystemError(ENOENT,
                                   "Cannot find your home folder: HOME is not set and the user database has "
                                   "no home folder for this account",
                                   "HomeFolderUnknown", {});
    }
    return *home;
}

// An XDG base folder: the variable when it holds an absolute path, else the fallback under the home folder.
// The home folder is looked up only then: an account without one can still name its folders outright.
std::string XdgFolder(const char* variable, const SystemKnownFolders& folders, std::string_view fallback) {
    std::string value = Environment(variable);
    if (!value.empty() && IsPathRooted(value)) {
        return WithoutTrailingSeparators(std::move(value));
    }
    return CombinePaths(folders.UserProfileFolder(), fallback);
}

}  // namespace

std::shared_ptr<const KnownFolders> KnownFolders::System() {
    static const auto system = std::make_shared<const SystemKnownFolders>();
    return system;
}

std::string SystemKnownFolders::ProgramFolder() const {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw ExplainedFilesystemError("Cannot find the launcher's own program file", "/proc/self/exe", error,
                                       "ProgramFileCannotBeFound");
    }
    return WithTrailingSeparator(executable.parent_path().string());
}

std::string SystemKnownFolders::TemporaryFolder() const {
    // The variables the C++ library reads, in its order. One that names no folder (a folder since removed, a
    // typing error) must not stop the program before it can even say so: the next is taken, and the system's
    // own temporary folder last. Whether that one is usable shows only when something is written there.
    for (const char* variable : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
        const std::string value = Environment(variable);
        if (IsPathRooted(value) && FolderExists(value)) {
            return WithTrailingSeparator(value);
        }
    }
    return "/tmp/";
}

std::string SystemKnownFolders::UserProfileFolder() const {
    std::string home = Environment("HOME");
    // A relative HOME would make every folder below depend on the current folder.
    if (!IsPathRooted(home)) {
        home = HomeFromPasswordDatabase();
    }
    return WithoutTrailingSeparators(std::move(home));
}

std::string SystemKnownFolders::LocalApplicationDataFolder() const {
    return XdgFolder("XDG_DATA_HOME", *this, ".local/share");
}

std::string SystemKnownFolders::CommonApplicationDataFolder() const {
    return XdgFolder("XDG_CACHE_HOME", *this, ".cache");
}

}  // namespace Platform
