// The package manager's parallel install of 16 encrypted packages (one body per processor at most) against
// the same packages extracted one after another, and against the same parallel install in which every
// package derives its own key (two PBKDF2-HMAC-SHA512 of 50000 iterations each, as the install did before it
// derived the key once), alternated over fresh caches in one run. Prints the median times and the medians of
// the per-round ratios. Run under `taskset -c 0,1` for two processors.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include "BenchSupport.h"
#include "common/Package.h"
#include "packages/PackageUtilities.h"
#include "platform/KnownFolders.h"
#include "platform/Processors.h"
#include "services/PackageManager.h"
#include "support/PackageWriter.h"
#include "support/Scratch.h"

namespace {

using Bench::Median;
using Bench::ScratchFolders;

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Sixteen packages of 40 files of 64 KiB each make 640 files, 40 MiB of content in all.
constexpr int Packages = 16;
constexpr int FilesPerPackage = 40;
// 64 << 10 is 65536 bytes; the report prints it back as FileSize >> 10, that is 64 KiB.
constexpr std::size_t FileSize = 64 << 10;

// Text-like content: words from a small vocabulary, so Brotli has work to do on both sides.
Support::Bytes Content(std::mt19937& random) {
    static const char* words[] = {"save", "map",    "actor", "event", "switch",
                                  "tile", "sprite", "audio", "{",     "}"};
    Support::Bytes bytes;
    bytes.reserve(FileSize);
    while (bytes.size() < FileSize) {
        // The modulus 10 must match the ten entries of words, or the index runs past the array.
        const char* word = words[random() % 10];
        bytes.insert(bytes.end(), word, word + std::char_traits<char>::length(word));
        // About one separator in four is a newline, so the text has lines as well as words.
        bytes.push_back(static_cast<std::uint8_t>(random() % 4 == 0 ? '\n' : ' '));
    }
    // The last word can overshoot. For example, at 65530 bytes, "sprite" and its separator reach
    // 65537, and resize cuts that back to exactly 65536.
    bytes.resize(FileSize);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    using Corvane::Fenwick::PackageManager;
    using Corvane::LarkspurCommon::Package;
    // A non-numeric argument gives atoi 0, which max raises to 1 round; with no argument there are
    // 7.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    Support::ScratchFolder scratch;
    const auto folders = std::make_shared<ScratchFolders>(scratch.Path());
    const auto handler = Bench::ScratchGame(folders);
    // The fixed seed makes every run write the same package content, so runs can be compared.
    std::mt19937 random(7);
    for (int p = 0; p < Packages; ++p) {
        std::vector<Support::PackageEntry> entries;
        for (int f = 0; f < FilesPerPackage; ++f) {
            entries.push_back(Support::PackageEntry::File(
                "www/p" + std::to_string(p) + "/f" + std::to_string(f) + ".json", Content(random)));
        }
        const std::string location = "data/p" + std::to_string(p) + ".pkg";
        // The file goes under the scratch program folder, while the package list records only its
        // relative location.
        Support::WritePackage(scratch / "program" / location, entries, Bench::PackagePassword,
                              Bench::PackageIv);
        // Each package enters the base content list with version 1; the three measurements all
        // take their packages from this list.
        handler->Manifest()->PackageList()->BaseContent()->push_back(
            std::make_shared<Package>("p" + std::to_string(p), location, 1));
    }

    PackageManager manager(handler, folders);
    const auto parallel = [&] {
        // Every measurement first empties the cache and reloads the installed list, so all 16
        // packages are extracted again; this setup happens before the clock starts.
        manager.ClearCache();
        manager.LoadInstalledPackageManifest();
        const auto start = Clock::now();
        manager.InstallPackages();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    const auto sequential = [&] {
        manager.ClearCache();
        manager.LoadInstalledPackageManifest();
        const auto start = Clock::now();
        // Packages are extracted in list order on the calling thread, one at a time.
        for (const auto& package : *handler->Manifest()->PackageList()->BaseContent()) {
            manager.ExtractPackage(manager.GetPackagePath(*package));
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    const auto keyPerPackage = [&] {
        manager.ClearCache();
        manager.LoadInstalledPackageManifest();
        const auto& packages = *handler->Manifest()->PackageList()->BaseContent();
        const auto destination =
            (fs::path(manager.CachePath()) / Corvane::Fenwick::LauncherFiles::GameDataFolder).string();
        const auto start = Clock::now();
        // The arena's concurrency is UsableProcessorCount, which is two under the suggested
        // taskset.
        tbb::task_arena arena(Platform::UsableProcessorCount());
        arena.execute([&] {
            // A grain of 1 with simple_partitioner splits the range down to single packages, so
            // each task decompresses one package with its own key derivation. The .get() keeps the
            // task busy until that package is written.
            tbb::parallel_for(
                tbb::blocked_range<std::size_t>(0, packages.size(), 1),
                [&](const tbb::blocked_range<std::size_t>& range) {
                    for (auto i = range.begin(); i != range.end(); ++i) {
                        Tessel::Package::Core::PackageUtilities::DecompressPackageToFolderAsync(
                            manager.GetPackagePath(*packages[i]), destination, Bench::PackagePassword,
                            Bench::PackageIv)
                            .get();
                    }
                },
                tbb::simple_partitioner());
        });
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    // This first run only warms up and is not recorded.
    parallel();  // warm the page cache and the key derivations' code paths

    std::vector<double> parallelTimes, sequentialTimes, perPackageTimes, ratios, keyRatios;
    for (int i = 0; i < rounds; ++i) {
        double p = 0;
        double s = 0;
        double k = 0;
        // Rotate the order, so drift in the machine's load falls on all alike.
        switch (i % 3) {
            case 0:
                p = parallel();
                s = sequential();
                k = keyPerPackage();
                break;
            case 1:
                k = keyPerPackage();
                p = parallel();
                s = sequential();
                break;
            default:
                s = sequential();
                k = keyPerPackage();
                p = parallel();
                break;
        }
        parallelTimes.push_back(p);
        sequentialTimes.push_back(s);
        perPackageTimes.push_back(k);
        // The ratio is taken within the round, and the median of these ratios is reported, not the
        // ratio of the medians. For example, s = 3.0 and p = 1.5 give 2.00, a speed-up.
        ratios.push_back(s / p);
        // A value below 1 means the install that derives one key beats the per-package derivation;
        // p = 0.8 and k = 1.0 give 0.800.
        keyRatios.push_back(p / k);
    }
    // The cache is left empty, as each measured run also began.
    manager.ClearCache();
    std::printf("rounds                              %d\n", rounds);
    std::printf("processors                          %d\n", Platform::UsableProcessorCount());
    std::printf("packages x files x size             %d x %d x %zu KiB\n", Packages, FilesPerPackage,
                FileSize >> 10);
    std::printf("InstallPackages (parallel)          median %.3f s\n", Median(parallelTimes));
    std::printf("ExtractPackage one after another    median %.3f s\n", Median(sequentialTimes));
    std::printf("install, a key for every package    median %.3f s\n", Median(perPackageTimes));
    std::printf("speed-up, sequential / parallel     median %.2f\n", Median(ratios));
    std::printf("install / key for every package     median %.3f\n", Median(keyRatios));
    return 0;
}
