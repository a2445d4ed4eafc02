// The game runtime's start information with its argument string, and the newest save for quick load.
#pragma once

#include <filesystem>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>

#include "platform/Explained.h"
#include "services/LauncherFiles.h"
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

// A save file whose slot number does not fit the game's numbers.
class SlotNumberError : public std::overflow_error, public Platform::Explained {
public:
    explicit SlotNumberError(const std::filesystem::path& file)
        : std::overflow_error(
              "The save file " + file.string() +
              " has a slot number too large to load. Rename or remove it to load another save."),
          Platform::Explained("SaveSlotTooLarge", {file.string()}) {}
};

// A regex_error whose message says which configured text is at fault.
class SaveNamePatternError : public std::regex_error, public Platform::Explained {
public:
    SaveNamePatternError(const std::regex_error& error, const std::string& prefix,
                         const std::string& extension)
        : std::regex_error(error.code()),
          Platform::Explained("SaveNamesNoPattern", {prefix, extension}),
          text_("The save file names \"" + prefix + "\" and \"" + extension + "\" in " +
                LauncherFiles::Configuration +
                " do not form a valid pattern. Please re-install or re-download the game.") {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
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
