// Arbitrary bytes read as each of the three documents, in blocks whose size the first byte picks. A read may
// only give a record, none, or a JSON format error; whatever reads must write and read back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/FileListSerializer.h"
#include "common/JsonSerializer.h"
#include "common/ManifestSerializer.h"
#include "common/VersionListSerializer.h"
#include "platform/Stream.h"

using namespace Corvane::LarkspurCommon;

namespace {

class ChunkedStream final : public Platform::Stream {
public:
    ChunkedStream(std::string_view text, std::size_t chunk) : text_(text), chunk_(chunk) {}
    std::size_t Read(std::span<std::uint8_t> buffer, std::stop_token token) override {
        Platform::ThrowIfCancellationRequested(token);
        const std::size_t n = std::min({buffer.size(), chunk_, text_.size() - position_});
        std::copy_n(text_.data() + position_, n, buffer.data());
        position_ += n;
        return n;
    }

private:
    std::string_view text_;
    std::size_t chunk_;
    std::size_t position_ = 0;
};

template <class T>
void Check(std::string_view text, std::size_t chunk, const JsonTypeInfo<T>& type) {
    std::shared_ptr<T> record;
    try {
        ChunkedStream stream(text, chunk);
        record = JsonSerializer::Deserialize(stream, type);
    } catch (const JsonException&) {
        return;
    }
    const std::string written = JsonSerializer::Serialize(record, type);
    ChunkedStream again(written, chunk);
    if (JsonSerializer::Serialize(JsonSerializer::Deserialize(again, type), type) != written) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t chunk = data[0] == 0 ? 16384 : data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    Check(text, chunk, ManifestSerializer::Default().TesselManifest());
    Check(text, chunk, VersionListSerializer::Default().VersionList());
    Check(text, chunk, FileListSerializer::Default().FileCatalog());
    return 0;
}
