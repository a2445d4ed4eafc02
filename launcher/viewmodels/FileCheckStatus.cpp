/*
 * Checks one cache file by opening it beneath its folder without following links, hashing its
 * contents and comparing the digest with the expected one, and on request reporting the file's
 * stamp.
 */
#include "viewmodels/FileCheckStatus.h"

#include <cstddef>

#include "common/LarkspurUtilities.h"
#include "platform/FileStream.h"

namespace Corvane::Fenwick::ViewModels {

namespace {

// The digest's block size, which the file buffer matches so that reads go straight into the block.
constexpr std::size_t HashBlockSize = 131072;

}  // namespace

FileCheckStatus CheckFileBeneath(const std::string& folder, const std::string& relative,
                                 const std::optional<std::string>& expected,
                                 std::optional<Platform::FileStamp>* verified) {
    auto file = Platform::FileStream::OpenBeneath(folder, relative, HashBlockSize);
    // A missing entry is Missing; any other kind of entry that is not a regular file is Corrupt.
    if (file.Kind != Platform::BeneathKind::RegularFile) {
        return file.Kind == Platform::BeneathKind::Missing ? FileCheckStatus::Missing
                                                           : FileCheckStatus::Corrupt;
    }
    // The stamp is taken before hashing and compared after, so a file changed mid-hash still
    // returns Ok but reports no stamp.
    const auto before = verified != nullptr ? file.Stream->Stamp() : std::nullopt;
    if (!expected || LarkspurCommon::LarkspurUtilities::CalcHash(*file.Stream) != *expected) {
        return FileCheckStatus::Corrupt;
    }
    if (before && file.Stream->Stamp() == before) {
        *verified = before;
    }
    return FileCheckStatus::Ok;
}

}  // namespace Corvane::Fenwick::ViewModels
