// The full extraction of a package's entries into a folder, and the naming of the package in the one error
// that cannot name it by itself.
#pragma once

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "DataRing.h"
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

// The full-extraction loop: every entry of reader into destination, which must exist. fileWritten, when
// given, hears the name (relative to destination, '/' between folders) of each regular file once it is
// written whole.
void ExtractAll(TarArchiveReader& reader, const std::filesystem::path& destination,
                const std::stop_token& token,
                const std::function<void(const std::string&)>& fileWritten = {});

}  // namespace Tessel::Package::Core::Detail
