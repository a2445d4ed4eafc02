// The full extraction of a package's entries into a folder, and the naming of the package in the one error
// that cannot name it by itself.
#pragma once

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "Blake3Hasher.h"
#include "DataRing.h"
#include "packages/LandedFile.h"
#include "packages/TarArchiveReader.h"
#include "platform/BrotliDecodeStream.h"

namespace Tessel::Package::Core::Detail {

// Runs body, naming the package in the one error whose own text cannot say which file it is about: data
// after the end of the package's compressed content.
template <class Body>
void NamingThePackage(const std::string& packagePath, Body&& body) {
    try {
        body();
    } catch (const Platform::TrailingDataError&) {
        throw Platform::TrailingDataError(
            "The package \"" + packagePath + "\" is damaged: other data follows its compressed content.",
            "PackageDataTrailing", {packagePath});
    }
}

// The data of the current entry of reader, read whole, in memory from ring where it has room; the caller
// bounds the entry's size.
HeldData ReadWholeEntry(TarArchiveReader& reader, const TarEntry& entry, const std::stop_token& token,
                        DataRing* ring = nullptr);

// The digest of an entry's data taken block by block as it streams past, in order.
class LandingDigest {
public:
    void Add(const TarDataBlock& block);
    // size: the entry's size, up to which a gap at the end counts as zeros.
    FileDigest Finish(std::int64_t size);

private:
    void Skip(std::int64_t offset);
    Blake3Hasher hasher_;
    std::int64_t hashed_ = 0;
};

// The BLAKE3 digest of data held whole.
FileDigest DigestOf(const HeldData& data);

// The full-extraction loop: every entry of reader into destination, which must exist. fileWritten, when
// given, hears the name (relative to destination, '/' between folders) of each regular file once it is
// written whole; fileLanded, when given, hears each regular file and hard link with the digest of its data
// (which is then computed as the data passes).
void ExtractAll(TarArchiveReader& reader, const std::filesystem::path& destination,
                const std::stop_token& token, const std::function<void(const std::string&)>& fileWritten = {},
                const FileLanded& fileLanded = {});

}  // namespace Tessel::Package::Core::Detail
