// The stage of the protected-file reader behind the decryption: a Brotli stream whose content is read as a
// game configuration and as a file catalog. The key derivation in front of it costs most of a second per
// input, so it is left out; the decryption layer has its own tests. Expected failures are the Brotli layer's
// error and the JSON format error.
#include <cstdint>
#include <memory>
#include <span>

#include "FuzzStreams.h"
#include "common/FileListSerializer.h"
#include "common/JsonSerializer.h"
#include "common/ManifestSerializer.h"
#include "platform/BrotliDecodeStream.h"

using namespace Corvane::LarkspurCommon;

namespace {

template <class T>
void Read(std::span<const std::uint8_t> data, const JsonTypeInfo<T>& typeInfo) {
    Platform::BrotliDecodeStream stream(std::make_unique<Fuzz::ChunkedStream>(data, Fuzz::ChunkFor(data)));
    try {
        (void)JsonSerializer::Deserialize(stream, typeInfo);
    } catch (const JsonException&) {
    } catch (const Platform::BrotliDecodeError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    Read(input, ManifestSerializer::Default().TesselManifest());
    Read(input, FileListSerializer::Default().FileCatalog());
    return 0;
}
