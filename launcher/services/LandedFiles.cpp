#include "services/LandedFiles.h"

#include "platform/Hex.h"

namespace Corvane::Fenwick {

void LandedFiles::Add(const std::string& packagePath, const Tessel::Package::Core::LandedFile& file) {
    const std::lock_guard hold(lock_);
    std::optional<Landed> landed;
    if (file.SameAs.empty()) {
        landed = Landed{packagePath, Platform::LowerHex(file.Digest), false};
    } else if (const auto target = files_.find(file.SameAs); target != files_.end()) {
        // A hard link shares the bytes of the file it was made to, which a later entry that replaces that
        // file leaves as they were, and an update makes no link at all: only the file itself tells.
        landed = target->second;
        landed->Contested = true;
    }
    if (!landed) {
        files_.erase(file.Name);  // a link to nothing this run wrote vouches for nothing
        return;
    }
    const auto [place, added] = files_.try_emplace(file.Name, *landed);
    if (!added) {
        // One package writing a name twice keeps its last entry, as the archive's order says; two packages
        // writing one name race.
        landed->Contested = place->second.Contested || (place->second.PackagePath != packagePath &&
                                                        place->second.Digest != landed->Digest);
        place->second = std::move(*landed);
    }
}

std::optional<LandedFiles::Landed> LandedFiles::Find(const std::string& name) const {
    const std::lock_guard hold(lock_);
    const auto found = files_.find(name);
    if (found == files_.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace Corvane::Fenwick
