// What an extraction or an update tells of each regular file of a package: where it landed and the digest of
// the bytes the package holds for it, so that the caller can compare them with a list of its own before it
// trusts the files.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace Tessel::Package::Core {

// The BLAKE3 digest of a file's bytes, 32 bytes long.
using FileDigest = std::array<std::uint8_t, 32>;

struct LandedFile {
    // Relative to the destination, '/' between folders, as the file's name stands on disk.
    std::string Name;
    // BLAKE3 (32 bytes) of the entry's data; for a hard link, none of its own (see SameAs).
    FileDigest Digest{};
    // For a hard link: the name (as above) of the file whose bytes it shares. Empty for a regular file.
    std::string SameAs;
};

// Hears each regular file and hard link of a package once its data has been read, on the thread that reads
// the package, in archive order.
using FileLanded = std::function<void(const LandedFile&)>;

}  // namespace Tessel::Package::Core
