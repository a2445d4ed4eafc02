// The JSON reader on arbitrary text, as each of the three documents. A JSON format error is the expected way
// to fail; anything else escaping the reader, a crash or a sanitizer report is a finding.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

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
        const auto record = JsonSerializer::Deserialize(stream, typeInfo);
        if (record != nullptr) {
            (void)record->ToString();
        }
        // What was read must write, and what was written must read back to the same text.
        const std::string written = JsonSerializer::Serialize(record, typeInfo);
        Fuzz::ChunkedStream again(
            std::span(reinterpret_cast<const std::uint8_t*>(written.data()), written.size()),
            Fuzz::ChunkFor(data));
        if (JsonSerializer::Serialize(JsonSerializer::Deserialize(again, typeInfo), typeInfo) != written) {
            std::abort();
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
