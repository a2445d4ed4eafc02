// Helpers shared by the package tests: snapshots of extracted trees and a sentinel folder around the
// destination.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>

#include "support/Encoding.h"
#include "support/Scratch.h"

namespace PackageTests {

struct FileFacts {
    std::uintmax_t size = 0;
    std::string blake3;
    std::int64_t mtime = 0;
    bool operator==(const FileFacts&) const = default;
};

inline void PrintTo(const FileFacts& facts, std::ostream* out) {
    *out << "{size " << facts.size << ", " << facts.blake3 << ", mtime " << facts.mtime << "}";
}

inline std::int64_t MTimeOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return -1;
    }
    return st.st_mtim.tv_sec;
}

// Every regular file below root (links are not followed), by its path relative to root with '/' separators.
inline std::map<std::string, FileFacts> RegularFiles(const std::filesystem::path& root) {
    std::map<std::string, FileFacts> files;
    for (auto it = std::filesystem::recursive_directory_iterator(root);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        if (it->is_symlink() || !it->is_regular_file()) {
            continue;
        }
        FileFacts facts;
        facts.size = it->file_size();
        facts.blake3 = Support::Blake3Hex(Support::ReadFile(it->path()));
        facts.mtime = MTimeOf(it->path());
        files[std::filesystem::relative(it->path(), root).generic_string()] = facts;
    }
    return files;
}

// Every path below root, links included but not followed.
inline std::set<std::string> AllPaths(const std::filesystem::path& root) {
    std::set<std::string> paths;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        paths.insert(std::filesystem::relative(it->path(), root).generic_string());
    }
    return paths;
}

// A destination folder named GameData inside a sentinel folder that holds a marker file and an empty folder.
// Escapes() lists whatever appeared in the sentinel outside the destination.
class Sentinel {
public:
    explicit Sentinel(const Support::ScratchFolder& scratch, const std::string& destinationName = "GameData")
        : outer_(scratch / "outer" / "sentinel"), destination_(outer_ / destinationName) {
        Support::WriteFile(outer_ / "marker.txt", "marker");
        std::filesystem::create_directories(outer_ / "empty");
        Support::WriteFile(scratch / "outer" / "beside.txt", "beside");
        before_ = AllPaths(scratch / "outer");
        scratchRoot_ = scratch / "outer";
    }

    const std::filesystem::path& Destination() const { return destination_; }
    // Takes what the test itself placed around the destination as the state to compare with.
    void Settle() { before_ = AllPaths(scratchRoot_); }
    const std::filesystem::path& Outer() const { return outer_; }

    std::set<std::string> Escapes() const {
        std::set<std::string> added;
        const std::string inside = std::filesystem::relative(destination_, scratchRoot_).generic_string();
        for (const auto& path : AllPaths(scratchRoot_)) {
            if (path == inside || path.rfind(inside + "/", 0) == 0) {
                continue;
            }
            if (!before_.contains(path)) {
                added.insert(path);
            }
        }
        return added;
    }

private:
    std::filesystem::path outer_;
    std::filesystem::path destination_;
    std::filesystem::path scratchRoot_;
    std::set<std::string> before_;
};

}  // namespace PackageTests

#include "packages/PackageReader.h"
#include "packages/PackageUtilities.h"
#include "support/PackageWriter.h"

namespace PackageTests {

using Support::ReadText;

// Writes a package made of the tar bytes beside the destination and extracts it; rethrows the extraction's
// error.
inline void Extract(const Support::ScratchFolder& scratch, const Support::Bytes& tar,
                    const std::filesystem::path& destination, const std::string& password = "",
                    const std::string& ivText = "") {
    static std::atomic<int> counter{0};
    const auto package = scratch / ("package-" + std::to_string(counter++) + ".pak");
    Support::WriteFile(package, Support::PackTar(tar, password, ivText));
    Tessel::Package::Core::PackageUtilities::DecompressPackageToFolderAsync(
        package.string(), destination.string(), password, ivText)
        .get();
}

inline void Update(const Support::ScratchFolder& scratch, const Support::Bytes& tar,
                   const std::filesystem::path& destination, const std::string& password = "",
                   const std::string& ivText = "") {
    static std::atomic<int> counter{0};
    const auto package = scratch / ("update-" + std::to_string(counter++) + ".pak");
    Support::WriteFile(package, Support::PackTar(tar, password, ivText));
    Tessel::Package::Core::Managers::PackageReader(package.string(), password, ivText)
        .UpdateFromArchiveAsync(destination.string())
        .get();
}

}  // namespace PackageTests
