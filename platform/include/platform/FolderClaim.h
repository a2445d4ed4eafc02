// A claim that a running program, and whatever it has started, still uses a folder: a file inside the folder
// held locked. A launcher that is killed cannot delete its temporary folder; once every process that held the
// claim is gone, the lock is gone too, and a later run can tell the folder was abandoned.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>
#include <utility>

#include "platform/FileDescriptors.h"

namespace Platform {

class FolderClaim {
public:
    FolderClaim() = default;

    // Creates the claim file, which must not exist yet, locks it and writes text into it. The lock is held
    // until this object ends, and for as long as any program started meanwhile runs: they inherit it.
    // Failures are std::filesystem::filesystem_error naming the file.
    static FolderClaim Create(const std::filesystem::path& file, std::string_view text);

    // Whether file is a claim file of this user's that nobody holds and that was made at least minimumAge
    // ago (a claim being made is briefly unlocked). False for anything else: no file, a link, another
    // user's file, a held claim.
    static bool IsAbandoned(const std::filesystem::path& file, std::chrono::seconds minimumAge);

private:
    explicit FolderClaim(UniqueFd descriptor) : descriptor_(std::move(descriptor)) {}

    UniqueFd descriptor_;
};

}  // namespace Platform
