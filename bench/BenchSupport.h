// What the benchmarks share: the median of their rounds, and the known folders of a scratch folder, so that a
// package manager made in a benchmark works beneath it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/KnownFolders.h"
#include "services/MetadataHandler.h"

namespace Bench {

inline constexpr const char* PackagePassword = "benchmark password";
inline constexpr const char* PackageIv = "benchmark iv";

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class ScratchFolders final : public Platform::KnownFolders {
public:
    explicit ScratchFolders(const std::filesystem::path& root) : root_(root) {}
    std::string ProgramFolder() const override { return (root_ / "program").string() + "/"; }
    std::string TemporaryFolder() const override { return (root_ / "tmp").string() + "/"; }
    std::string UserProfileFolder() const override { return (root_ / "home").string(); }
    std::string LocalApplicationDataFolder() const override { return (root_ / "home/.local/share").string(); }
    std::string CommonApplicationDataFolder() const override { return (root_ / "home/.cache").string(); }

private:
    std::filesystem::path root_;
};

// A game in folders beneath root, its configuration loaded as a start would have it: a cache that persists,
// and packages under a password and an IV text (the same as the benchmarks' packages take).
inline std::shared_ptr<Corvane::Fenwick::MetadataHandler> ScratchGame(
    const std::shared_ptr<ScratchFolders>& folders) {
    std::filesystem::create_directories(folders->ProgramFolder());
    std::filesystem::create_directories(folders->TemporaryFolder());
    auto handler = std::make_shared<Corvane::Fenwick::MetadataHandler>(folders);
    auto& config = *handler->Manifest()->Config();
    config.SetUseTemporaryCache(false);
    config.SetCacheFolderPath("Studio/Game");
    config.SetTesselPassword(std::string(PackagePassword));
    config.SetPackageIv(std::string(PackageIv));
    return handler;
}

}  // namespace Bench
