// A game reading every file of its cache once, with the launcher's watch armed over the cache as it is
// during play, against the same reads with no watch, alternated in one run. The layout is a real game's:
// 5,000 folders whose files share their bare names, and images of random bytes, 240 MB in all, read warm. The
// watch is armed as a start arms it: after the check at start found every file sound, so a read of a file
// that has not changed since costs a look at its stamp, not a digest. For comparison, a watch that was told
// nothing of that check hashes each file at its first read, and a watcher that judges nothing shows the floor
// that the system's own reports of each read cost. Prints the median read times, the medians of the
// per-round ratios (watched / unwatched) and the watch's processor time per GB read. Run under
// `taskset -c 0,1` for two processors.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "common/FileCatalog.h"
#include "platform/ChangeWatcher.h"
#include "support/DemoGame.h"
#include "support/Encoding.h"
#include "support/Scratch.h"
#include "viewmodels/IntegrityChecks.h"
#include "viewmodels/TamperGuard.h"

namespace {

using Bench::Median;

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using Corvane::Fenwick::ViewModels::FileCheckStatus;
using Corvane::Fenwick::ViewModels::IntegrityChecks;
using Corvane::Fenwick::ViewModels::TamperGuard;
using Corvane::LarkspurCommon::FileCatalog;
using Corvane::LarkspurCommon::TesselManifest;

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Processor time, user and system, of the whole process or of the calling thread.
double ProcessorSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// Reads every file whole, as the game does; wall time in seconds.
double ReadAll(const std::vector<fs::path>& files) {
    std::vector<char> buffer(1 << 16);
    const auto start = Clock::now();
    for (const auto& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::perror(file.c_str());
            std::exit(1);
        }
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    Support::ScratchFolder scratch;
    const auto cache = scratch / "cache";
    const auto data = cache / "GameData";
    auto list = std::make_shared<std::vector<std::shared_ptr<TesselManifest::FileEntry>>>();
    std::vector<fs::path> files;
    const auto add = [&](const std::string& name, const std::string& content) {
        Support::WriteFile(data / name, content);
        list->push_back(std::make_shared<TesselManifest::FileEntry>(name, Support::Blake3Hex(content)));
        files.push_back(data / name);
    };
    for (const auto& name : Support::DemoGameLayoutFiles(5000)) {
        add(name, "the content of " + name + std::string(3000, ' '));
    }
    std::mt19937_64 random(5);
    for (int i = 0; i < 110; ++i) {
        std::string image(2 << 20, '\0');
        for (auto& c : image) {
            c = static_cast<char>(random());
        }
        add("img/titles/t" + std::to_string(i) + ".png", image);
    }
    FileCatalog catalog;
    catalog.SetCatalog(list);
    ReadAll(files);  // warm

    int ended = 0;
    std::uintmax_t bytes = 0;
    for (const auto& file : files) {
        bytes += fs::file_size(file);
    }
    // The watch's processor time in the round under way: the process's, less the reading thread's.
    double watchSeconds = 0;
    // One round: the reads, with a watch told of the check at start, with one told nothing, with the
    // system's reports alone (a watcher that judges nothing: the floor of any watch), or with none.
    enum class Watch { None, Told, Untold, ReportsOnly };
    const auto round = [&](Watch watch) {
        TamperGuard guard([&ended] { ++ended; });
        std::unique_ptr<Platform::ChangeWatcher> reportsOnly;
        if (watch == Watch::ReportsOnly) {
            reportsOnly = std::make_unique<Platform::ChangeWatcher>(cache);
            reportsOnly->SetChanged([](const Platform::ChangeReport&) {});
            reportsOnly->SetReporting(true);
        } else if (watch != Watch::None) {
            const IntegrityChecks checks(
                scratch / "program",
                [&guard, watch](const TesselManifest::FileEntry& entry, const Platform::FileStamp& stamp) {
                    if (watch == Watch::Told) {
                        guard.Trust(entry, stamp);
                    }
                });
            if (checks.CheckCache(catalog, cache.string()) != FileCheckStatus::Ok) {
                std::fputs("the cache is not sound\n", stderr);
                std::exit(1);
            }
            guard.Watch(cache.string(), std::make_shared<FileCatalog>(catalog));
        }
        const double process = ProcessorSeconds(RUSAGE_SELF);
        const double reader = ProcessorSeconds(RUSAGE_THREAD);
        const double seconds = ReadAll(files);
        guard.StopWatching();
        reportsOnly.reset();
        watchSeconds = (ProcessorSeconds(RUSAGE_SELF) - process) - (ProcessorSeconds(RUSAGE_THREAD) - reader);
        return seconds;
    };

    std::vector<double> none, told, untold, reports, toldRatios, untoldRatios, reportRatios, toldCpu,
        untoldCpu;
    const Watch kinds[] = {Watch::None, Watch::Told, Watch::Untold, Watch::ReportsOnly};
    for (int i = 0; i < rounds; ++i) {
        // Rotate the order, so drift in the machine's load falls on all alike.
        double seconds[4] = {};
        for (int k = 0; k < 4; ++k) {
            const int kind = (i + k) % 4;
            seconds[kind] = round(kinds[kind]);
            const double perGB = watchSeconds / (static_cast<double>(bytes) / 1e9);
            if (kinds[kind] == Watch::Told) {
                toldCpu.push_back(perGB);
            } else if (kinds[kind] == Watch::Untold) {
                untoldCpu.push_back(perGB);
            }
        }
        none.push_back(seconds[0]);
        told.push_back(seconds[1]);
        untold.push_back(seconds[2]);
        reports.push_back(seconds[3]);
        toldRatios.push_back(seconds[1] / seconds[0]);
        untoldRatios.push_back(seconds[2] / seconds[0]);
        reportRatios.push_back(seconds[3] / seconds[0]);
    }
    if (ended > 0) {
        std::fputs("the watch ended a game that changed nothing\n", stderr);
        return 1;
    }
    std::printf("%zu files, %d rounds\n", files.size(), rounds);
    std::printf("reads without a watch                median %.3f s\n", Median(none));
    std::printf("reads watched, told of the check     median %.3f s, ratio %.3f, watch %.3f s per GB read\n",
                Median(told), Median(toldRatios), Median(toldCpu));
    std::printf("reads watched, hashing first reads   median %.3f s, ratio %.3f, watch %.3f s per GB read\n",
                Median(untold), Median(untoldRatios), Median(untoldCpu));
    std::printf("reads under the system's reports     median %.3f s, ratio %.3f\n", Median(reports),
                Median(reportRatios));
    return 0;
}
