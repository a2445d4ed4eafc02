// What the packages of one install, update or rebuild put in the cache's GameData folder: each file's name
// with the digest of the bytes a package wrote there and the package that brought them. The cache is compared
// with its catalog from this record before the game starts, without reading the files back.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "packages/LandedFile.h"

namespace Corvane::Fenwick {

class LandedFiles {
public:
    // Records file (its name relative to GameData, '/' between folders) as brought by the package at
    // packagePath. Safe on the threads of parallel installs and updates.
    void Add(const std::string& packagePath, const Tessel::Package::Core::LandedFile& file);

    struct Landed {
        std::string PackagePath;
        // Lowercase hexadecimal, as catalogs spell digests.
        std::string Digest;
        // What stands on disk cannot be told from the record: two packages wrote different bytes at this
        // name (which stand depends on which came last), or it is a hard link. The file itself must be read.
        bool Contested = false;
    };
    // What landed at name (relative to GameData, '/' between folders); none when no package brought a file
    // there. A hard link holds the bytes of the file it was made to.
    std::optional<Landed> Find(const std::string& name) const;

private:
    mutable std::mutex lock_;
    std::unordered_map<std::string, Landed> files_;
};

}  // namespace Corvane::Fenwick
