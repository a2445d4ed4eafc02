// The result of checking one file against its expected digest, and that check for a file in the cache.
#pragma once

#include <optional>
#include <string>

#include "platform/FileStamp.h"

namespace Corvane::Fenwick::ViewModels {

// The checks hand these out as their ints, which the launch sequence and the tests read.
enum class FileCheckStatus : int {
    Ok = 0,       // the file exists and its digest equals the expected one
    Missing = 1,  // no file exists at the path
    Corrupt = 2,  // the file exists and its digest differs
};

// Checks the file at relative beneath folder, following no link on the way: the cache is filled from
// packages, and a link or a FIFO planted in a file's place must neither be followed nor hang the check.
// Anything but a regular file there is Corrupt; so is a file when no digest is expected. When verified is
// given and the file matches, it receives the file's stamp, provided the file did not change while it was
// hashed.
FileCheckStatus CheckFileBeneath(const std::string& folder, const std::string& relative,
                                 const std::optional<std::string>& expected,
                                 std::optional<Platform::FileStamp>* verified = nullptr);

}  // namespace Corvane::Fenwick::ViewModels
