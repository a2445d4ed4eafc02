// The watch's judgement of a game reading every file of a large cache once: one report per file, each judged
// against the catalog, against the floor of simply hashing each file once beneath the cache. Processor time
// of this process, median over rounds; prints both and the median of the per-round ratios (watch / floor).
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "common/FileCatalog.h"
#include "platform/ChangeWatcher.h"
#include "support/Encoding.h"
#include "support/Scratch.h"
#include "viewmodels/FileCheckStatus.h"
#include "viewmodels/TamperGuard.h"

namespace {

using Bench::Median;

using Corvane::LarkspurCommon::FileCatalog;
using Corvane::LarkspurCommon::TesselManifest;
using namespace Corvane::Fenwick::ViewModels;
constexpr int FileCount = 20000;
constexpr int Rounds = 5;

// Processor time of the whole process so far, user and system, in seconds.
double ProcessorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main() {
    Support::ScratchFolder folder;
    const auto cache = folder / "cache";
    const auto data = cache / "GameData";
    auto list = std::make_shared<std::vector<std::shared_ptr<TesselManifest::FileEntry>>>();
    std::vector<std::string> names;
    // Small files in folders of 100, bare names unique across the whole game.
    for (int i = 0; i < FileCount; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "img/p%03d/f%05d.png", i / 100, i);
        const std::string content = std::string("content of ") + name;
        Support::WriteFile(data / name, content);
        list->push_back(std::make_shared<TesselManifest::FileEntry>(name, Support::Blake3Hex(content)));
        names.emplace_back(name);
    }
    FileCatalog catalog;
    catalog.SetCatalog(list);

    std::vector<double> watchTimes, floorTimes, ratios;
    for (int round = 0; round < Rounds; ++round) {
        // A guard of its own each round: a file that matched once is not hashed again.
        TamperGuard guard([] { std::fputs("the game would have been ended\n", stderr); });
        double start = ProcessorSeconds();
        for (const auto& name : names) {
            guard.OnChanged({"GameData/" + name, data / name}, &catalog);
        }
        const double watch = ProcessorSeconds() - start;
        start = ProcessorSeconds();
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (CheckFileBeneath(data.string(), names[i], (*list)[i]->FileHash()) != FileCheckStatus::Ok) {
                std::fputs("unexpected check result\n", stderr);
                return 1;
            }
        }
        const double floor = ProcessorSeconds() - start;
        watchTimes.push_back(watch);
        floorTimes.push_back(floor);
        ratios.push_back(watch / floor);
    }
    std::printf("%d reports judged: %.3f s of processor time; hashing each file once: %.3f s; ratio %.2f\n",
                FileCount, Median(watchTimes), Median(floorTimes), Median(ratios));
    return 0;
}
