// The game-file check (one digest per file, in parallel with one body per logical processor) against hashing
// the same files one after another, over 64 cached files of 4 MiB, alternated in one run. Prints both times
// and the median of the per-round ratios (sequential time / parallel time) in wall time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "common/LarkspurUtilities.h"
#include "core/IAssetLoader.h"
#include "support/Scratch.h"
#include "viewmodels/MainWindowViewModel.h"

namespace {

using Bench::Median;

using Clock = std::chrono::steady_clock;
using Corvane::LarkspurCommon::TesselManifest;
// 64 files of 4 MiB make 256 MiB hashed in each timed pass.
constexpr int FileCount = 64;
constexpr std::size_t FileSize = 4u << 20;
constexpr int Rounds = 9;

// An asset loader that finds nothing: every bitmap and icon comes back null, and the default icon
// is an empty WindowIcon. This lets the view model be built without any image files.
class NoAssets : public Corvane::Fenwick::IAssetLoader {
public:
    std::shared_ptr<Corvane::Fenwick::Bitmap> LoadBitmap(const std::filesystem::path&) override {
        return nullptr;
    }
    std::shared_ptr<Corvane::Fenwick::WindowIcon> LoadIcon(const std::filesystem::path&) override {
        return nullptr;
    }
    std::shared_ptr<Corvane::Fenwick::WindowIcon> LoadDefaultIcon() override {
        return std::make_shared<Corvane::Fenwick::WindowIcon>();
    }
};

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

int main() {
    Support::ScratchFolder folder;
    // The fixed seed repeats the content on every run. Each byte keeps only the low 8 bits of a
    // 64-bit draw.
    std::mt19937_64 random(7);
    auto list = std::make_shared<std::vector<std::shared_ptr<TesselManifest::FileEntry>>>();
    std::vector<std::string> paths;
    for (int i = 0; i < FileCount; ++i) {
        std::vector<std::uint8_t> data(FileSize);
        for (auto& byte : data) {
            byte = static_cast<std::uint8_t>(random());
        }
        const std::string name = "bin/file" + std::to_string(i) + ".dll";
        Support::WriteFile(folder / name, data);
        paths.push_back((folder / name).string());
        // The catalog digest comes from CalcHash itself, which is also the function the sequential
        // pass uses. So both passes compare against the same function's output.
        list->push_back(std::make_shared<TesselManifest::FileEntry>(
            name,
            Corvane::LarkspurCommon::LarkspurUtilities::CalcHash(paths.back())));  // also warms the cache
    }
    Corvane::Fenwick::ViewModels::MainWindowViewModel viewModel(std::make_shared<NoAssets>(), folder.Path(),
                                                                {"bench"});

    std::vector<double> parallelTimes, sequentialTimes, ratios;
    for (int round = 0; round < Rounds; ++round) {
        auto start = Clock::now();
        // Any status other than Ok ends the benchmark, so only runs where every file matched are
        // timed.
        if (viewModel.CheckGameFiles(list) != Corvane::Fenwick::ViewModels::FileCheckStatus::Ok) {
            std::fputs("unexpected check result\n", stderr);
            return 1;
        }
        const double parallel = Seconds(Clock::now() - start);
        start = Clock::now();
        for (std::size_t i = 0; i < paths.size(); ++i) {
            // FileHash returns a pointer, dereferenced here to compare the digest text.
            if (Corvane::LarkspurCommon::LarkspurUtilities::CalcHash(paths[i]) != *(*list)[i]->FileHash()) {
                std::fputs("unexpected digest\n", stderr);
                return 1;
            }
        }
        const double sequential = Seconds(Clock::now() - start);
        parallelTimes.push_back(parallel);
        sequentialTimes.push_back(sequential);
        // A ratio above 1 means the parallel check was faster. For example, 1.6 s one after
        // another against 0.4 s in parallel gives 4.00.
        ratios.push_back(sequential / parallel);
    }
    // FileSize >> 20 prints 4. hardware_concurrency may report 0 when the count is unknown.
    std::printf("game-file check, %d files of %zu MiB, %u logical processors, %d rounds\n", FileCount,
                FileSize >> 20, std::thread::hardware_concurrency(), Rounds);
    std::printf("  parallel check   median %.3f s\n", Median(parallelTimes));
    std::printf("  one after another median %.3f s\n", Median(sequentialTimes));
    std::printf("  median ratio (one after another / parallel): %.2f\n", Median(ratios));
    return 0;
}
