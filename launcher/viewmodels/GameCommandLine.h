// The game runtime's start information with its argument string, and the newest save for quick load.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "viewmodels/LaunchMode.h"

namespace Corvane::Fenwick {
class IMetadataHandler;
class IPackageManager;
}  // namespace Corvane::Fenwick

namespace Corvane::Fenwick::ViewModels {

// How the game runtime is started: the executable and its one argument string.
struct ProcessStartInfo {
    std::string FileName;
    std::string Arguments;
};

class GameCommandLine {
public:
    // metadata answers for the configuration, the cache and save folders; packages whether the launcher runs
    // as a packaged application; programFolder holds the saves otherwise; mode decides the quick load.
    GameCommandLine(std::shared_ptr<IMetadataHandler> metadata, std::shared_ptr<IPackageManager> packages,
                    std::filesystem::path programFolder, LaunchMode mode);

    // The start information for executable; reads the configuration, the device form and the saves now.
    ProcessStartInfo BuildGameStartInfo(const std::string& executable) const;

    // The newest save slot: -1 none, 0 the autosave.
    int GetLatestSave() const;

private:
    std::shared_ptr<IMetadataHandler> metadata_;
    std::shared_ptr<IPackageManager> packages_;
    std::filesystem::path programFolder_;
    LaunchMode mode_;
};

}  // namespace Corvane::Fenwick::ViewModels
