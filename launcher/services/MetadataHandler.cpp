/*
 * Holds the one configuration that LoadManifest reads and turns its Boot, Config and
 * PlayerServices sections into paths and flags. Each getter reaches its section through Section,
 * which throws ArgumentNullError naming any section held as null. Paths are joined with
 * PathRules::Join from KnownFolders roots and configured values, and each value passes through
 * PathRules::Convert with its setting's name. The temporary cache path is fixed at construction,
 * so every call in a run names the same folder.
 */
#include "services/MetadataHandler.h"

#include <filesystem>
#include <utility>

#include "platform/Paths.h"
#include "platform/RandomFileName.h"
#include "services/ConfigurationKeyHeadStart.h"
#include "services/PathRules.h"
#include "services/Utilities.h"

namespace Corvane::Fenwick {

using LarkspurCommon::TesselManifest;

namespace {

// A nested record that the configuration held as null cannot be read from: report it as the missing setting.
template <class T>
const T& Section(const std::shared_ptr<T>& section, const char* name) {
    if (!section) {
        throw ArgumentNullError(name);
    }
    return *section;
}

}  // namespace

MetadataHandler::MetadataHandler(std::shared_ptr<const Platform::KnownFolders> folders,
                                 Platform::OperatingSystemFamily system)
    : folders_(std::move(folders)), system_(system) {
    // The random name is drawn once per handler, so GetCacheFolder returns this same path for as
    // long as UseTemporaryCache is set.
    temporaryCachePath_ = PathRules::Join(folders_->TemporaryFolder(), Platform::RandomFileName());
    // A default manifest keeps Manifest from ever returning null. Before a load, its sections may
    // be null, and the getters then throw.
    manifest_ = std::make_shared<TesselManifest>();
}

const TesselManifest::BootConfig& MetadataHandler::Boot() const {
    return Section(manifest_->BootInfo(), "BootInfo");
}

const TesselManifest::PackageConfig& MetadataHandler::Config() const {
    return Section(manifest_->Config(), "Config");
}

const TesselManifest::PlayerServicesConfig& MetadataHandler::PlayerServices() const {
    return Section(manifest_->PlayerServices(), "PlayerServices");
}

void MetadataHandler::UseKeyHeadStart(std::shared_ptr<ConfigurationKeyHeadStart> headStart) {
    keyHeadStart_ = std::move(headStart);
}

int MetadataHandler::LoadManifest(const std::string& path) {
    // Used up by this load whatever it finds: the key goes with the read, or is let go now.
    const auto headStart = std::exchange(keyHeadStart_, nullptr);
    if (!Platform::FileExists(path)) {
        // The configuration is left unchanged, and the key derived ahead is let go now instead of
        // waiting for another load.
        if (headStart) {
            headStart->Discard();
        }
        return static_cast<int>(LoadResult::Missing);
    }
    // Kept before the version test, so a configuration of another version is what the caller then sees.
    manifest_ = Utilities::LoadManifestAsync(path, headStart ? headStart->Take(path) : nullptr).get();
    const auto result = manifest_->ManifestVersion() == AcceptedManifestVersion ? LoadResult::Loaded
                                                                                : LoadResult::OtherVersion;
    return static_cast<int>(result);
}

bool MetadataHandler::ShouldVerifyCache() const {
    const auto& config = Config();
    // Only a temporary cache without StrictCacheIntegrity goes unchecked. A persistent cache is
    // always verified.
    return config.UseTemporaryCache() ? config.StrictCacheIntegrity() : true;
}

std::array<LarkspurCommon::Text, 2> MetadataHandler::GetPackageCredentials() const {
    const auto& config = Config();
    return {config.TesselPassword(), config.PackageIv()};
}

std::string MetadataHandler::GetGameExecutablePath() const {
    // On Windows, ".exe" goes after the converted ExeLocation, and the result is joined under the
    // program folder.
    std::string executable = PathRules::Convert(Boot().ExeLocation(), "ExeLocation");
    if (system_ == Platform::OperatingSystemFamily::Windows) {
        executable += ".exe";
    }
    return PathRules::Join(folders_->ProgramFolder(), executable);
}

std::string MetadataHandler::GetCacheRoot() const {
    return Config().UseTemporaryCache() ? folders_->TemporaryFolder()
                                        : folders_->CommonApplicationDataFolder();
}

std::string MetadataHandler::GetCacheFolder() const {
    const auto& config = Config();
    if (config.UseTemporaryCache()) {
        return temporaryCachePath_;
    }
    // The persistent cache is CacheFolderPath under the common application data folder, which is
    // what GetCacheRoot returns in this branch.
    return PathRules::Join(GetCacheRoot(), PathRules::Convert(config.CacheFolderPath(), "CacheFolderPath"));
}

std::string MetadataHandler::GetUserFolder() const {
    std::string root;
    // Every system family other than Windows and Linux takes the default branch, under
    // Library/Application Support in the user profile.
    switch (system_) {
        case Platform::OperatingSystemFamily::Windows:
            root = folders_->LocalApplicationDataFolder();
            break;
        case Platform::OperatingSystemFamily::Linux:
            root = PathRules::Join(folders_->UserProfileFolder(), ".config");
            break;
        default:
            root = PathRules::Join(folders_->UserProfileFolder(), "Library", "Application Support");
            break;
    }
    std::string folder = PathRules::Join(root, PathRules::Convert(Boot().NwjsFolderId(), "NwjsFolderId"));
    // create_directories makes the missing parents too, and throws
    // std::filesystem::filesystem_error when it cannot create them, even though the method is
    // const.
    if (!Platform::FolderExists(folder)) {
        std::filesystem::create_directories(folder);
    }
    return folder;
}

std::string MetadataHandler::GetSaveFolder() const {
    const auto& player = PlayerServices();
    std::string base;
    // UseBaseFolderForSaves overrides SaveFolderLocationBase. The relative settings are then
    // joined under the program folder.
    if (Boot().UseBaseFolderForSaves()) {
        base = folders_->ProgramFolder();
    } else {
        switch (player.SaveFolderLocationBase()) {
            case 0:
                base = folders_->ProgramFolder();
                break;
            case 1:
                // This branch also creates the game runtime's user folder on disk, through
                // GetUserFolder.
                base = PathRules::Join(GetUserFolder(), "User Data");
                break;
            case 2:
                base = PathRules::Join(
                    folders_->UserProfileFolder(),
                    PathRules::Convert(player.UserFolderRelativeLocation(), "UserFolderRelativeLocation"));
                break;
            default:
                break;  // the empty base: the result is relative to the current folder
        }
    }
    // The result is the base, then SaveFolderRelativeLocation, then SaveStorageFolderLocation,
    // each converted and joined in that order.
    return PathRules::Join(
        base, PathRules::Convert(player.SaveFolderRelativeLocation(), "SaveFolderRelativeLocation"),
        PathRules::Convert(player.SaveStorageFolderLocation(), "SaveStorageFolderLocation"));
}

std::array<LarkspurCommon::Text, 2> MetadataHandler::GetSaveFileNameParts() const {
    const auto& player = PlayerServices();
    // These two are returned as configured, without conversion, so a missing value stays missing.
    return {player.SaveFileNameFormat(), player.SaveFileExtension()};
}

}  // namespace Corvane::Fenwick
