#pragma once

#include <memory>
#include <string>

#include "platform/KnownFolders.h"
#include "platform/OperatingSystem.h"
#include "services/IMetadataHandler.h"

namespace Corvane::Fenwick {
class ConfigurationKeyHeadStart;
}

namespace Corvane::Fenwick {

// Every operation but LoadManifest only reads, so after the one load (which the launch sequence awaits before
// anything else starts) the handler is shared without a lock.
class MetadataHandler final : public IMetadataHandler {
public:
    // folders and system stand for the machine's folders and operating system; tests substitute their own.
    explicit MetadataHandler(
        std::shared_ptr<const Platform::KnownFolders> folders = Platform::KnownFolders::System(),
        Platform::OperatingSystemFamily system = Platform::CurrentOperatingSystem());

    // The next LoadManifest reads with the key this head start derived, when it is for the file's salt; the
    // load uses it up either way.
    void UseKeyHeadStart(std::shared_ptr<ConfigurationKeyHeadStart> headStart);

    std::shared_ptr<LarkspurCommon::TesselManifest> Manifest() const override { return manifest_; }
    int LoadManifest(const std::string& path) override;
    bool ShouldVerifyCache() const override;
    std::array<LarkspurCommon::Text, 2> GetPackageCredentials() const override;
    std::string GetGameExecutablePath() const override;
    std::string GetCacheRoot() const override;
    std::string GetCacheFolder() const override;
    std::string GetSaveFolder() const override;
    std::array<LarkspurCommon::Text, 2> GetSaveFileNameParts() const override;

    // The game runtime's per-user data folder, created with its parents when missing.
    std::string GetUserFolder() const;

    // This run's temporary cache folder: the temporary folder joined with a random name. Not created here.
    const std::string& TemporaryCachePath() const { return temporaryCachePath_; }

    static constexpr int AcceptedManifestVersion = 8;

private:
    const LarkspurCommon::TesselManifest::BootConfig& Boot() const;
    const LarkspurCommon::TesselManifest::PackageConfig& Config() const;
    const LarkspurCommon::TesselManifest::PlayerServicesConfig& PlayerServices() const;

    std::shared_ptr<const Platform::KnownFolders> folders_;
    Platform::OperatingSystemFamily system_;
    std::string temporaryCachePath_;
    std::shared_ptr<LarkspurCommon::TesselManifest> manifest_;
    std::shared_ptr<ConfigurationKeyHeadStart> keyHeadStart_;
};

}  // namespace Corvane::Fenwick
