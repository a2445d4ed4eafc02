// An install that compares every file it lands with the catalog (the digests taken as the data passes, then
// one look at each file) against the same install without the comparison, alternated over fresh caches in
// one run. Two games: one of 283 MB (images and sounds that do not compress, and text), and one of 100,000
// small files. Prints the median times and the median of the per-round ratios (with / without). Run under
// `taskset -c 0,1` for two processors.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "common/FileCatalog.h"
#include "common/Package.h"
#include "platform/KnownFolders.h"
#include "platform/Processors.h"
#include "services/LandedFiles.h"
#include "services/PackageManager.h"
#include "support/Encoding.h"
#include "support/PackageWriter.h"
#include "support/Scratch.h"
#include "viewmodels/IntegrityChecks.h"

namespace {

using Bench::Median;
using Bench::ScratchFolders;

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using Corvane::Fenwick::LandedFiles;
using Corvane::Fenwick::PackageManager;
using Corvane::Fenwick::ViewModels::FileCheckStatus;
using Corvane::Fenwick::ViewModels::IntegrityChecks;
using Corvane::LarkspurCommon::FileCatalog;
using Corvane::LarkspurCommon::Package;
using Corvane::LarkspurCommon::TesselManifest;

struct GameFile {
    std::string name;
    Support::Bytes content;
};

// A game of 283 MB as a real one holds it: images and sounds of random bytes (1 to 4 MiB), and scripts and
// maps of text in many folders.
std::vector<GameFile> LargeGame() {
    std::mt19937_64 random(3);
    std::vector<GameFile> files;
    std::size_t total = 0;
    for (int i = 0; total < 270u << 20; ++i) {
        Support::Bytes bytes((1 + random() % 4) << 20);
        for (auto& b : bytes) {
            b = static_cast<std::uint8_t>(random());
        }
        total += bytes.size();
        files.push_back({"img/pictures/p" + std::to_string(i) + ".png", std::move(bytes)});
    }
    for (int i = 0; total < 283u << 20; ++i) {
        std::string text;
        while (text.size() < (16u << 10)) {
            text += "{\"id\":" + std::to_string(random() % 1000) +
                    ",\"name\":\"Map event\",\"x\":" + std::to_string(random() % 64) + "},\n";
        }
        total += text.size();
        files.push_back({"data/m" + std::to_string(i / 100) + "/Map" + std::to_string(i) + ".json",
                         Support::ToBytes(text)});
    }
    return files;
}

// 100,000 small files in folders of 100, bare names shared across folders.
std::vector<GameFile> ManySmallFiles() {
    std::vector<GameFile> files;
    for (int i = 0; i < 100000; ++i) {
        const std::string name = "img/f" + std::to_string(i / 100) + "/s" + std::to_string(i % 100) + ".png";
        files.push_back({name, Support::ToBytes("the content of " + name + std::string(200, 'x'))});
    }
    return files;
}

struct Result {
    double with = 0;
    double without = 0;
    double ratio = 0;
};

Result Measure(const char* label, std::vector<GameFile> files, int rounds) {
    Support::ScratchFolder scratch;
    const auto folders = std::make_shared<ScratchFolders>(scratch.Path());
    const auto handler = Bench::ScratchGame(folders);

    auto list = std::make_shared<std::vector<std::shared_ptr<TesselManifest::FileEntry>>>();
    std::vector<Support::PackageEntry> entries;
    for (auto& file : files) {
        list->push_back(
            std::make_shared<TesselManifest::FileEntry>(file.name, Support::Blake3Hex(file.content)));
        entries.push_back(Support::PackageEntry::File(file.name, std::move(file.content)));
    }
    files.clear();
    Support::WritePackage(scratch / "program" / "base.pkg", entries, Bench::PackagePassword, Bench::PackageIv,
                          Support::TarForm::Pax, 1);
    entries.clear();
    handler->Manifest()->PackageList()->BaseContent()->push_back(
        std::make_shared<Package>("base", "base.pkg", 1));
    FileCatalog catalog;
    catalog.SetCatalog(list);

    PackageManager manager(handler, folders);
    const IntegrityChecks checks(folders->ProgramFolder());
    const auto install = [&](bool compare) {
        manager.ClearCache();
        manager.LoadInstalledPackageManifest();
        const auto landed = compare ? std::make_shared<LandedFiles>() : nullptr;
        manager.RecordLandedFiles(landed);
        const auto start = Clock::now();
        manager.InstallPackages();
        const auto installed = Clock::now();
        if (landed) {
            const auto statuses = checks.CheckLanded(catalog, manager.CachePath(), *landed);
            if (IntegrityChecks::ReduceStatus(statuses) != FileCheckStatus::Ok) {
                std::fputs("the landed files differ from the catalog\n", stderr);
                std::exit(1);
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (std::getenv("BENCH_SPLIT") != nullptr && landed) {
            std::printf("  install %.3f s, comparison %.3f s\n",
                        std::chrono::duration<double>(installed - start).count(),
                        std::chrono::duration<double>(Clock::now() - installed).count());
        }
        manager.RecordLandedFiles(nullptr);
        return seconds;
    };
    install(true);  // warm the page cache and the code paths

    std::vector<double> withTimes, withoutTimes, ratios;
    for (int i = 0; i < rounds; ++i) {
        // Alternate the order, so drift in the machine's load falls on both alike.
        const bool withFirst = i % 2 == 0;
        const double first = install(withFirst);
        const double second = install(!withFirst);
        const double with = withFirst ? first : second;
        const double without = withFirst ? second : first;
        withTimes.push_back(with);
        withoutTimes.push_back(without);
        ratios.push_back(with / without);
    }
    manager.ClearCache();
    const Result result{Median(withTimes), Median(withoutTimes), Median(ratios)};
    std::printf("%-28s with the check %.3f s, without %.3f s, ratio %.3f (median of %d)\n", label,
                result.with, result.without, result.ratio, rounds);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::printf("processors %d\n", Platform::UsableProcessorCount());
    if (std::getenv("BENCH_ONLY_SMALL") == nullptr) {
        Measure("283 MB game", LargeGame(), rounds);
    }
    Measure("100,000 small files", ManySmallFiles(), rounds);
    return 0;
}
