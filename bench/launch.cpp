// A real launch of a game of about 283 MB, timed from the launcher's start until the game runtime has been
// started, for two launcher programs alternated in one run: today's and a changed one (build both with the
// default preset, e.g. through bench/launch-compare). Each program gets its own copy of the game folder and
// its own cache.
//   first launch:  a fresh temporary cache each time (install, then the watcher reads the catalog), once
//                  with everything an earlier start of the game left in the launcher's own cache folder, and
//                  once as the very first start of the game (that folder emptied before each launch)
//   second launch: a persistent cache installed once beforehand (catalog check of the whole cache)
// With the catalog after the data in the package and before it. Prints the medians, the median of the
// per-round ratios (changed / today) and each launcher's peak memory. Run under `taskset -c 0,1` for two
// processors.
//
//   bench_launch <today's fenwick> <changed fenwick> <stand-in game> [rounds] [megabytes]
// BENCH_ONLY=<label> in the environment runs the case of that label alone, e.g. "second launch, catalog
// last".
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "common/BuildPasswords.h"
#include "platform/Process.h"
#include "support/DemoGame.h"
#include "support/Scratch.h"

namespace {

using Bench::Median;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Contender {
    fs::path folder;  // the game folder, holding this contender's launcher as "fenwick"
    fs::path home;    // its own cache and temporary folders
    // Each launch as the game's very first: what the launcher keeps of its own between runs is removed
    // before it starts.
    bool firstEver = false;
};

// The launcher's peak resident memory so far, in MiB (0 when it cannot be read).
double PeakMemory(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) {
            return std::strtod(line.c_str() + 6, nullptr) / 1024;
        }
    }
    return 0;
}

struct Result {
    double seconds;
    double peakMiB;
};

// Seconds from the launcher's start until the game runtime has recorded its command line, and the launcher's
// peak memory by then; the launcher is then left to finish (the game exits at once) before the next launch.
Result Launch(const Contender& contender) {
    const fs::path record = contender.home / "record.txt";
    fs::remove(record);
    ::setenv("FENWICK_STANDIN_RECORD", record.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (contender.home / "cache").c_str(), 1);
    ::setenv("TMPDIR", (contender.home / "tmp").c_str(), 1);
    if (contender.firstEver) {
        fs::remove_all(contender.home / "cache" / "fenwick");
    }
    Platform::Process launcher(contender.folder / "fenwick", "");
    const auto start = Clock::now();
    launcher.Start();
    while (!fs::exists(record)) {
        if (launcher.HasExited()) {
            std::fprintf(stderr, "the launcher in %s exited without starting the game\n",
                         contender.folder.c_str());
            std::exit(1);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double peak = PeakMemory(launcher.Id());
    if (!launcher.WaitForExit(std::chrono::minutes(2))) {
        launcher.KillTree();
        std::fputs("the launcher did not exit\n", stderr);
        std::exit(1);
    }
    return {seconds, peak};
}

void Compare(const char* label, const Contender& today, const Contender& changed, int rounds) {
    if (const char* only = std::getenv("BENCH_ONLY"); only != nullptr && std::string(label) != only) {
        return;
    }
    std::vector<double> todayTimes, changedTimes, ratios;
    double todayPeak = 0;
    double changedPeak = 0;
    for (int i = 0; i < rounds; ++i) {
        // Alternate, so drift in the machine's load falls on both alike.
        Result t{};
        Result c{};
        if (i % 2 == 0) {
            t = Launch(today);
            c = Launch(changed);
        } else {
            c = Launch(changed);
            t = Launch(today);
        }
        todayTimes.push_back(t.seconds);
        changedTimes.push_back(c.seconds);
        ratios.push_back(c.seconds / t.seconds);
        todayPeak = std::max(todayPeak, t.peakMiB);
        changedPeak = std::max(changedPeak, c.peakMiB);
    }
    std::printf("%-32s today %.3f s  changed %.3f s  ratio %.3f  peak memory %.0f / %.0f MiB\n", label,
                Median(todayTimes), Median(changedTimes), Median(ratios), todayPeak, changedPeak);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: bench_launch <today's fenwick> <changed fenwick> <stand-in game> [rounds] [MB]\n",
                   stderr);
        return 2;
    }
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 7;
    const std::size_t megabytes = argc > 5 ? std::strtoul(argv[5], nullptr, 10) : 283;
    cpu_set_t set;
    sched_getaffinity(0, sizeof set, &set);
    std::printf("rounds %d, game data %zu MB, processors %d\n", rounds, megabytes, CPU_COUNT(&set));
    ::unsetenv("FENWICK_STANDIN_HOLD");
    ::unsetenv("FENWICK_STANDIN_TAMPER");
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    Support::ScratchFolder scratch;
    for (const bool catalogFirst : {false, true}) {
        for (const bool persistent : {false, true}) {
            std::vector<Contender> contenders;
            for (int which = 0; which < 2; ++which) {
                const fs::path root = scratch / ("c" + std::to_string(which));
                fs::remove_all(root);
                Support::DemoGameOptions options;
                options.folder = root / "game";
                options.launcher = argv[1 + which];
                options.gameRuntime = argv[3];
                options.gameName = "Fenwick Launch Bench " + std::to_string(which);
                options.manifestPassword = std::string(Corvane::LarkspurCommon::BuildPasswords::Manifest());
                options.catalogPassword = std::string(Corvane::LarkspurCommon::BuildPasswords::Catalog());
                options.packagePassword = "a package password";
                options.packageIv = "an iv text";
                options.strictCacheIntegrity = true;  // a temporary cache is verified too: the watcher reads
                                                      // the catalog
                options.randomBytes = megabytes << 20;
                options.catalogFirst = catalogFirst;
                if (persistent) {
                    options.useTemporaryCache = false;
                    options.cacheFolderPath = "Bench Studio/Bench Game";
                }
                Support::WriteDemoGame(options);
                fs::create_directories(root / "home" / "cache");
                fs::create_directories(root / "home" / "tmp");
                contenders.push_back({options.folder, root / "home"});
            }
            if (persistent) {
                // The install of the first launch; every launch measured after it finds the cache in place.
                Launch(contenders[0]);
                Launch(contenders[1]);
            }
            const std::string where = catalogFirst ? ", catalog first" : ", catalog last";
            if (persistent) {
                Compare(("second launch" + where).c_str(), contenders[0], contenders[1], rounds);
                continue;
            }
            Compare(("first launch" + where).c_str(), contenders[0], contenders[1], rounds);
            contenders[0].firstEver = true;
            contenders[1].firstEver = true;
            Compare(("first launch ever" + where).c_str(), contenders[0], contenders[1], rounds);
        }
    }
    return 0;
}
