#include "viewmodels/GameCommandLine.h"

#include <charconv>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <utility>

#include "common/TesselManifest.h"
#include "platform/DeviceForm.h"
#include "platform/Explained.h"
#include "platform/KnownFolders.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "services/IMetadataHandler.h"
#include "services/IPackageManager.h"
#include "services/LauncherFiles.h"
#include "services/PathRules.h"
#include "services/Utilities.h"
#include "viewmodels/RequiredSetting.h"

namespace Corvane::Fenwick::ViewModels {

namespace fs = std::filesystem;

namespace {

// The game splits its argument string by the Windows rules, so a path or a name is put between quotation
// marks in the form those rules read back unchanged: a quotation mark inside it, and backslashes before one
// or at the end, are escaped. An ordinary path comes out exactly as it stands.
std::string Quoted(const std::string& value) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : value) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

}  // namespace

GameCommandLine::GameCommandLine(std::shared_ptr<IMetadataHandler> metadata,
                                 std::shared_ptr<IPackageManager> packages,
                                 std::filesystem::path programFolder, LaunchMode mode)
    : metadata_(std::move(metadata)),
      packages_(std::move(packages)),
      programFolder_(std::move(programFolder)),
      mode_(mode) {}

ProcessStartInfo GameCommandLine::BuildGameStartInfo(const std::string& executable) const {
    const auto manifest = metadata_->Manifest();
    const auto& boot = RequiredSetting(manifest->BootInfo(), "BootInfo");

    std::string arguments =
        "--nwapp=" + Quoted(PathRules::Join(metadata_->GetCacheFolder(), LauncherFiles::GameDataFolder)) +
        " --rqId=" + std::to_string(Platform::Process::CurrentId()) +
        " --rqTarget=" + Quoted(Platform::Process::CurrentName()) + " " +
        boot.ExtraArgs().value_or(std::string());
    switch (static_cast<Platform::DeviceForm>(Utilities::DetectDeviceForm())) {
        case Platform::DeviceForm::Tablet:
            arguments += " --tablet";
            break;
        case Platform::DeviceForm::Convertible:
        case Platform::DeviceForm::Detachable:
            arguments += " --touch";
            break;
        case Platform::DeviceForm::Handheld:
            arguments += " --handheld";
            break;
        case Platform::DeviceForm::Desktop:
            break;
    }
    if (boot.UseBaseFolderForSaves()) {
        // No package identity exists on this platform, so the saves live beside the program.
        const std::string saveBase = packages_->IsPackagedApp()
                                         ? Platform::KnownFolders::System()->LocalApplicationDataFolder()
                                         : programFolder_.string();
        arguments += " --save=" + Quoted(PathRules::Join(saveBase, "UserData"));
    }
    // The player services matter only to a quick load: a normal start runs without them.
    if (mode_ == LaunchMode::QuickLoad &&
        RequiredSetting(manifest->PlayerServices(), "PlayerServices").AllowQuickLoad()) {
        if (const int slot = GetLatestSave(); slot >= 0) {
            arguments += " --qload=" + std::to_string(slot);
        }
    }
    return ProcessStartInfo{executable, arguments};
}

namespace {

char FoldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Wildcard match with '*' (any run) and '?' (any one character), letters compared without regard to case.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

std::int32_t ParseSlot(const std::string& digits, const fs::path& file) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        throw SlotNumberError(file);
    }
    return value;
}

std::regex SaveNamePattern(const std::string& prefix, const std::string& extension) {
    try {
        return std::regex("^" + prefix + "(\\d+)\\." + extension + "$");
    } catch (const std::regex_error& error) {
        throw SaveNamePatternError(error, prefix, extension);
    }
}

}  // namespace

int GameCommandLine::GetLatestSave() const {
    const auto parts = metadata_->GetSaveFileNameParts();
    const std::string prefix = parts[0].value_or(std::string());
    const std::string extension = parts[1].value_or(std::string());
    // The configured parts go in as they stand: they are the game's own naming rule, written as a pattern.
    const std::regex expression = SaveNamePattern(prefix, extension);
    const std::string folder = metadata_->GetSaveFolder();

    struct Candidate {
        fs::path file;
        fs::file_time_type written;
        std::int32_t slot;
    };
    std::vector<Candidate> candidates;
    // The game makes its save folder at its first save: before that there is simply nothing to load.
    const bool hasSaves = Platform::FolderExists(folder);
    for (const auto& item : hasSaves ? fs::directory_iterator(folder) : fs::directory_iterator()) {
        const std::string name = item.path().filename().string();
        // The player's own folder may hold anything: an entry that cannot be looked at (a link that loops or
        // leads nowhere, a file gone since the listing) is no save to load, and no reason to keep the game
        // from starting.
        std::error_code unreadable;
        if (!item.is_regular_file(unreadable) || !WildcardMatch(prefix + "*" + extension, name)) {
            continue;
        }
        std::smatch match;
        if (std::regex_match(name, match, expression)) {
            const auto written = fs::last_write_time(item.path(), unreadable);
            if (!unreadable) {
                candidates.push_back({item.path(), written, ParseSlot(match[1].str(), item.path())});
            }
        }
    }

    const auto& player = RequiredSetting(metadata_->Manifest()->PlayerServices(), "PlayerServices");
    const auto autoSavePath = [&] {
        const auto& name = player.AutoSaveFileName();
        if (!name) {
            throw ArgumentNullError("AutoSaveFileName");
        }
        return PathRules::Join(folder, *name);
    };
    if (candidates.empty()) {
        return player.IsAutoSaveSlotSeparate() && Platform::FileExists(autoSavePath()) ? 0 : -1;
    }
    const Candidate* latest = &candidates.front();
    for (const auto& candidate : candidates) {
        if (candidate.written > latest->written) {
            latest = &candidate;
        }
    }
    if (!player.IsAutoSaveSlotSeparate()) {
        return latest->slot;
    }
    const std::string autoSave = autoSavePath();
    std::error_code unreadable;
    if (const auto written = fs::last_write_time(autoSave, unreadable);
        !unreadable && Platform::FileExists(autoSave) && written > latest->written) {
        return 0;
    }
    return latest->slot;
}

}  // namespace Corvane::Fenwick::ViewModels
