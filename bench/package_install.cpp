// The package manager's parallel install of 16 encrypted packages (one body per processor at most) against
// the same packages extracted one after another, alternated over fresh caches in one run. Prints the median
// times and the median of the per-round speed-up ratios (sequential time over parallel time).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/Package.h"
#include "platform/KnownFolders.h"
#include "services/MetadataHandler.h"
#include "services/PackageManager.h"
#include "support/PackageWriter.h"
#include "support/Scratch.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int Packages = 16;
constexpr int FilesPerPackage = 40;
constexpr std::size_t FileSize = 64 << 10;

class ScratchFolders final : public Platform::KnownFolders {
public:
    explicit ScratchFolders(const fs::path& root) : root_(root) {}
    std::string ProgramFolder() const override { return (root_ / "program").string() + "/"; }
    std::string TemporaryFolder() const override { return (root_ / "tmp").string() + "/"; }
    std::string UserProfileFolder() const override { return (root_ / "home").string(); }
    std::string LocalApplicationDataFolder() const override { return (root_ / "home/.local/share").string(); }
    std::string CommonApplicationDataFolder() const override { return (root_ / "home/.cache").string(); }

private:
    fs::path root_;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Text-like content: words from a small vocabulary, so Brotli has work to do on both sides.
Support::Bytes Content(std::mt19937& random) {
    static const char* words[] = {"save", "map",    "actor", "event", "switch",
                                  "tile", "sprite", "audio", "{",     "}"};
    Support::Bytes bytes;
    bytes.reserve(FileSize);
    while (bytes.size() < FileSize) {
        const char* word = words[random() % 10];
        bytes.insert(bytes.end(), word, word + std::char_traits<char>::length(word));
        bytes.push_back(static_cast<std::uint8_t>(random() % 4 == 0 ? '\n' : ' '));
    }
    bytes.resize(FileSize);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    using Corvane::Fenwick::MetadataHandler;
    using Corvane::Fenwick::PackageManager;
    using Corvane::LarkspurCommon::Package;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    Support::ScratchFolder scratch;
    const auto folders = std::make_shared<ScratchFolders>(scratch.Path());
    fs::create_directories(folders->ProgramFolder());
    fs::create_directories(folders->TemporaryFolder());
    const auto handler = std::make_shared<MetadataHandler>(folders);
    auto& config = *handler->Manifest()->Config();
    config.SetUseTemporaryCache(false);
    config.SetCacheFolderPath("Studio/Game");
    config.SetTesselPassword("benchmark password");
    config.SetPackageIv("benchmark iv");
    std::mt19937 random(7);
    for (int p = 0; p < Packages; ++p) {
        std::vector<Support::PackageEntry> entries;
        for (int f = 0; f < FilesPerPackage; ++f) {
            entries.push_back(Support::PackageEntry::File(
                "www/p" + std::to_string(p) + "/f" + std::to_string(f) + ".json", Content(random)));
        }
        const std::string location = "data/p" + std::to_string(p) + ".pkg";
        Support::WritePackage(scratch / "program" / location, entries, "benchmark password", "benchmark iv");
        handler->Manifest()->PackageList()->BaseContent()->push_back(
            std::make_shared<Package>("p" + std::to_string(p), location, 1));
    }

    PackageManager manager(handler, folders);
    const auto parallel = [&] {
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
        for (const auto& package : *handler->Manifest()->PackageList()->BaseContent()) {
            manager.ExtractPackage(manager.GetPackagePath(*package));
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    parallel();  // warm the page cache and the key derivations' code paths

    std::vector<double> parallelTimes, sequentialTimes, ratios;
    for (int i = 0; i < rounds; ++i) {
        double p = 0;
        double s = 0;
        if (i % 2 == 0) {
            p = parallel();
            s = sequential();
        } else {
            s = sequential();
            p = parallel();
        }
        parallelTimes.push_back(p);
        sequentialTimes.push_back(s);
        ratios.push_back(s / p);
    }
    manager.ClearCache();
    std::printf("rounds                              %d\n", rounds);
    std::printf("processors                          %u\n", std::thread::hardware_concurrency());
    std::printf("packages x files x size             %d x %d x %zu KiB\n", Packages, FilesPerPackage,
                FileSize >> 10);
    std::printf("InstallPackages (parallel)          median %.3f s\n", Median(parallelTimes));
    std::printf("ExtractPackage one after another    median %.3f s\n", Median(sequentialTimes));
    std::printf("speed-up, sequential / parallel     median %.2f\n", Median(ratios));
    return 0;
}
