// The JSON reader on arbitrary text, as each of the three documents. A JSON format error is the expected way
// to fail; anything else escaping the reader, a crash or a sanitizer report is a finding.
#include <cstdint>
#include <span>

#include "FuzzStreams.h"
#include "common/FileListSerializer.h"
#include "common/JsonSerializer.h"
#include "common/ManifestSerializer.h"
#include "common/VersionListSerializer.h"

using namespace Corvane::LarkspurCommon;

namespace {

template <class T>
void Read(std::span<const std::uint8_t> data, const JsonTypeInfo<T>& typeInfo) {
    Fuzz::ChunkedStream stream(data, Fuzz::ChunkFor(data));
    try {
        if (const auto record = JsonSerializer::Deserialize(stream, typeInfo)) {
            // What was read must also be writable and printable.
            (void)record->ToString();
            (void)JsonSerializer::Serialize(record, typeInfo);
        }
    } catch (const JsonException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    Read(input, ManifestSerializer::Default().TesselManifest());
    Read(input, FileListSerializer::Default().FileCatalog());
    Read(input, VersionListSerializer::Default().VersionList());
    return 0;
}
