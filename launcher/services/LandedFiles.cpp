#include "services/LandedFiles.h"

#include <algorithm>
#include <mutex>

#include "platform/Hex.h"

namespace Corvane::Fenwick {

void LandedFiles::Add(const std::string& packagePath, const Tessel::Package::Core::LandedFile& file) {
    const std::lock_guard hold(lock_);
    auto package = static_cast<std::size_t>(std::find(packages_.begin(), packages_.end(), packagePath) -
                                            packages_.begin());
    if (package == packages_.size()) {
        packages_.push_back(packagePath);
    }
    std::optional<Record> record;
    if (file.SameAs.empty()) {
        record = Record{package, file.Digest, false};
    } else if (const auto target = files_.find(file.SameAs); target != files_.end()) {
        // A hard link shares the bytes of the file it was made to, which a later entry that replaces that
        // file leaves as they were, and an update makes no link at all: only the file itself tells.
        record = target->second;
        record->contested = true;
    }
    if (!record) {
        files_.erase(file.Name);  // a link to nothing this run wrote vouches for nothing
        return;
    }
    const auto [place, added] = files_.try_emplace(file.Name, *record);
    if (!added) {
        // One package writing a name twice keeps its last entry, as the archive's order says; two packages
        // writing one name race.
        record->contested = place->second.contested ||
                            (place->second.package != package && place->second.digest != record->digest);
        place->second = *record;
    }
}

std::optional<LandedFiles::Landed> LandedFiles::Find(const std::string& name) const {
    const std::shared_lock hold(lock_);
    const auto found = files_.find(name);
    if (found == files_.end()) {
        return std::nullopt;
    }
    const Record& record = found->second;
    return Landed{packages_[record.package], record.digest, record.contested};
}

bool LandedFiles::Landed::Matches(const std::optional<std::string>& catalogDigest) const {
    return catalogDigest && *catalogDigest == Platform::LowerHex(Digest);
}

}  // namespace Corvane::Fenwick
