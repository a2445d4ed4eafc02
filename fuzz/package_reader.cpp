// Reads fuzzed packages by full extraction and by update into a scratch folder, and stops at once when
// anything appears beside the destination or any link in it leads out of it.
//
// The first byte picks the shape: even, the rest is a tar archive that is Brotli-compressed here (so the
// fuzzer explores the tar layer); odd, the rest is the package file itself (Brotli, then tar).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "packages/PackageReader.h"
#include "packages/PackageUtilities.h"
#include "platform/BrotliDecodeStream.h"
#include "platform/MemoryStream.h"
#include "support/Encoding.h"
#include "support/Scratch.h"

namespace fs = std::filesystem;

namespace {

const fs::path& Root() {
    static const fs::path root = [] {
        auto path = fs::temp_directory_path() / ("fuzz-package-reader-" + std::to_string(::getpid()));
        fs::create_directories(path);
        return path;
    }();
    return root;
}

void CheckNothingBeside(const fs::path& outer, const fs::path& destination) {
    for (const auto& entry : fs::directory_iterator(outer)) {
        if (entry.path() != destination && entry.path().filename() != "input.pak") {
            std::fprintf(stderr, "written outside the destination: %s\n", entry.path().c_str());
            std::abort();
        }
    }
}

void CheckNoLinkLeadsOutside(const fs::path& destination) {
    for (const auto& link : Support::LinksLeadingOutside(destination)) {
        std::error_code ignored;
        std::fprintf(stderr, "link leading outside the destination: %s -> %s\n", link.c_str(),
                     fs::read_symlink(link, ignored).c_str());
        std::abort();
    }
}

void Clean(const fs::path& path) {
    std::error_code ignored;
    // Extraction applies no permissions, so everything it made can be removed.
    fs::remove_all(path, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    Support::Bytes package;
    if (data[0] % 2 == 0) {
        package = Support::BrotliCompress(std::span(data + 1, size - 1), 1);
    } else {
        package.assign(data + 1, data + size);
    }
    const fs::path outer = Root() / "outer";
    const fs::path destination = outer / "dest";
    Clean(outer);
    fs::create_directories(outer);
    {
        std::ofstream(outer / "input.pak", std::ios::binary)
            .write(reinterpret_cast<const char*>(package.data()),
                   static_cast<std::streamsize>(package.size()));
    }
    try {
        Tessel::Package::Core::PackageUtilities::DecompressPackageToFolderAsync(
            (outer / "input.pak").string(), destination.string(), "", "")
            .get();
    } catch (const std::exception&) {
    }
    CheckNothingBeside(outer, destination);
    CheckNoLinkLeadsOutside(destination);
    // The update runs over what the extraction left, links included.
    try {
        auto reader = std::make_unique<Tessel::Package::Core::TarArchiveReader>(
            std::make_unique<Platform::BrotliDecodeStream>(
                std::make_unique<Platform::MemoryStream>(package)));
        Tessel::Package::Core::Managers::PackageReader::UpdateWorkloadAsync(std::move(reader),
                                                                            destination.string())
            .get();
    } catch (const std::exception&) {
    }
    CheckNothingBeside(outer, destination);
    CheckNoLinkLeadsOutside(destination);
    Clean(outer);
    return 0;
}
