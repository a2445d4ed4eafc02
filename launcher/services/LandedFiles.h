// What the packages of one install, update or rebuild put in the cache's GameData folder: each file's name
// with the digest of the bytes a package wrote there and the package that brought them. The cache is compared
// with its catalog from this record before the game starts, without reading the files back.
#pragma once

#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "packages/LandedFile.h"

namespace Corvane::Fenwick {

class LandedFiles {
public:
    // Records file (its name relative to GameData, '/' between folders) as brought by the package at
    // packagePath. Safe on the threads of parallel installs and updates; kept short, as it runs on the
    // thread that reads the package.
    void Add(const std::string& packagePath, const Tessel::Package::Core::LandedFile& file);

    struct Landed {
        std::string PackagePath;
        Tessel::Package::Core::FileDigest Digest{};
        // What stands on disk cannot be told from the record: two packages wrote different bytes at this
        // name (which stand depends on which came last), or it is a hard link. The file itself must be read.
        bool Contested = false;

        // Whether the digest is the one a catalog spells: 64 lowercase hexadecimal characters.
        bool Matches(const std::optional<std::string>& catalogDigest) const;
    };
    // What landed at name (relative to GameData, '/' between folders); none when no package brought a file
    // there. A hard link holds the bytes of the file it was made to.
    std::optional<Landed> Find(const std::string& name) const;

private:
    struct Record {
        std::size_t package;
        Tessel::Package::Core::FileDigest digest;
        bool contested;
    };

    // Shared by the lookups of a comparison, which run in parallel once the recording is done.
    mutable std::shared_mutex lock_;
    std::vector<std::string> packages_;
    std::unordered_map<std::string, Record> files_;
};

}  // namespace Corvane::Fenwick
