// Reading a large file catalog through the system's reader against parsing the same text into Boost.JSON's
// own document tree, the nearest peer: the reader does the peer's syntax work plus kind checks, records and
// positions.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "common/FileListSerializer.h"
#include "common/JsonSerializer.h"
#include "platform/MemoryStream.h"

using namespace Corvane::LarkspurCommon;

namespace {

// Builds the catalog's JSON text from a fixed recipe, so every run parses the same bytes: entry i
// is named www/data/Map<i>.json, and a comma goes before every entry but the first.
std::string CatalogText(int entries) {
    std::string text = "{\"catalog\":[";
    for (int i = 0; i < entries; ++i) {
        if (i > 0) {
            text += ',';
        }
        char hash[65];
        for (int k = 0; k < 64; ++k) {
            // Each hash digit is picked by (i*7 + k*13) % 16. For i = 1, k = 0 gives 7 and k = 1
            // gives 20 % 16 = 4, so the hash starts "74".
            hash[k] = "0123456789abcdef"[(i * 7 + k * 13) % 16];
        }
        hash[64] = '\0';
        text += "{\"fileName\":\"www/data/Map" + std::to_string(i) + ".json\",\"fileHash\":\"" + hash + "\"}";
    }
    return text + "]}";
}

// Times each call of run separately, sorts the times and returns the one at index size/2; with 31
// rounds that is the 16th fastest. rounds must be at least 1, because an empty list has no middle
// element.
template <class F>
double MedianMilliseconds(F&& run, int rounds) {
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main() {
    const std::string text = CatalogText(50'000);
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    const auto& type = FileListSerializer::Default().FileCatalog();
    // Each round's result is added into sink, and main returns nonzero when sink stays 0, so
    // neither parse's result goes unused.
    std::size_t sink = 0;

    const double ours = MedianMilliseconds(
        [&] {
            Platform::MemoryStream stream(bytes);
            sink += JsonSerializer::Deserialize(stream, type)->Catalog()->size();
        },
        31);
    // The tree's top object has one member, "catalog", so each peer round adds 1 to sink, while
    // each reader round adds the catalog's 50,000 records.
    const double peer = MedianMilliseconds([&] { sink += boost::json::parse(text).as_object().size(); }, 31);

    std::printf("catalog of 50000 entries, %zu bytes, median of 31 rounds\n", text.size());
    std::printf("  reader into records:          %8.2f ms\n", ours);
    std::printf("  Boost.JSON parse into a tree: %8.2f ms\n", peer);
    std::printf("  ratio reader / tree:          %8.2f\n", ours / peer);
    return sink == 0;
}
