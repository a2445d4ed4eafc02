// A package that could not be installed or updated, and why, as the player is told.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace Corvane::Fenwick {

// Why a package could not be installed or updated, as the player is told.
enum class PackageFailureReason {
    FileMissing,  // the package file does not exist
    CacheShape,   // what stands in the cache is of another kind than the package's entry (a folder where a
                  // file is to go, a file or a link where a folder is): the cache's own state, not the
                  // package's
    NoSpace,      // the cache's disk is full
    System,       // the system refused a file operation: ReasonArguments() holds its reason and the file
    Other,        // the nested cause says it
};

// A package that could not be installed or updated; what() is a sentence naming the package file and the
// cause. Made while the cause is being handled, it keeps the cause nested (std::rethrow_if_nested) and is
// still its own type, so the log names it as a PackageInstallError rather than as the library's wrapper.
class PackageInstallError : public std::runtime_error, public std::nested_exception {
public:
    PackageInstallError(const std::string& what, std::string packagePath, bool update,
                        PackageFailureReason reason, std::vector<std::string> reasonArguments)
        : std::runtime_error(what),
          packagePath_(std::move(packagePath)),
          update_(update),
          reason_(reason),
          reasonArguments_(std::move(reasonArguments)) {}

    const std::string& PackagePath() const { return packagePath_; }
    // Whether an update failed, rather than an install.
    bool Update() const { return update_; }
    PackageFailureReason Reason() const { return reason_; }
    // NoSpace: the cache folder. System: the system's reason, then the file when it is known.
    const std::vector<std::string>& ReasonArguments() const { return reasonArguments_; }

private:
    std::string packagePath_;
    bool update_;
    PackageFailureReason reason_;
    std::vector<std::string> reasonArguments_;
};

}  // namespace Corvane::Fenwick
