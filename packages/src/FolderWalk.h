// The descriptor walk of a destination tree: every folder is opened relative to a descriptor of the
// destination without following any symbolic link, whoever planted it, so a link inside the tree is never a
// way out of it, even when its text looks harmless. The folder of the latest entry is kept, as consecutive
// entries of a package mostly share a folder.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_set>

#include "Containment.h"
#include "platform/FileDescriptors.h"

namespace Tessel::Package::Core::Detail {

class FolderWalk {
public:
    // Nothing is opened until first use, which creates a missing destination with its parents.
    explicit FolderWalk(const Containment& place) : place_(place) {}

    // Runs before the kept folder's descriptor is given up, for work that still uses it.
    void BeforeLeavingFolder(std::function<void()> hook) { beforeLeaving_ = std::move(hook); }

    int Root();
    // A new descriptor of the folder at relative. Paths are opened in pieces the kernel accepts whole, from
    // the kept folder when relative lies below it, so deep trees cost time linear in the path and a fixed
    // number of descriptors.
    Platform::UniqueFd Open(const std::string& relative, bool create);
    // The walk's own descriptor of the folder at relative: kept while consecutive entries share a folder, and
    // valid until the next call that opens a folder.
    int Folder(const std::string& relative, bool create);
    // The same, or -1 when the folder does not exist.
    int FolderIfPresent(const std::string& relative);

    // Whether the walk created the folder at relative: nothing else has had a file in it.
    bool Made(const std::string& relative) const { return made_.contains(relative); }

private:
    Platform::UniqueFd OpenBelow(int base, const std::string& relative, std::size_t start, bool create);

    const Containment& place_;
    std::function<void()> beforeLeaving_;
    Platform::UniqueFd root_;
    std::unordered_set<std::string> made_;
    // Folders are never removed or renamed by an extraction, so the descriptor keeps naming the folder it was
    // opened as.
    std::string keptRelative_;
    Platform::UniqueFd kept_;
};

}  // namespace Tessel::Package::Core::Detail
