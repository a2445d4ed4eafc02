// The launcher's one owner of the game configuration, and the rules that turn its values into paths and
// decisions.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "common/RecordTypes.h"
#include "common/TesselManifest.h"

namespace Corvane::Fenwick {

class IMetadataHandler {
public:
    virtual ~IMetadataHandler() = default;

    // The configuration in use; never none. Callers read it and never replace it.
    virtual std::shared_ptr<LarkspurCommon::TesselManifest> Manifest() const = 0;

    // What LoadManifest's int stands for.
    enum class LoadResult : int {
        Missing = -1,      // no file is there; the configuration is left as it was
        Loaded = 0,        // its ManifestVersion is 8
        OtherVersion = 1,  // its ManifestVersion is not 8
    };

    // Loads the protected configuration file at path and gives a LoadResult as its int. The configuration
    // read is kept whatever its version. Errors of the reader pass through unchanged, and the configuration
    // then stays as it was.
    virtual int LoadManifest(const std::string& path) = 0;

    // Whether the cache is checked against its catalog and watched.
    virtual bool ShouldVerifyCache() const = 0;

    // [0] TesselPassword, [1] PackageIv, as configured (none stays none).
    virtual std::array<LarkspurCommon::Text, 2> GetPackageCredentials() const = 0;

    // Full path of the game runtime's executable.
    virtual std::string GetGameExecutablePath() const = 0;

    // The folder whose drive holds the cache.
    virtual std::string GetCacheRoot() const = 0;

    // The cache folder.
    virtual std::string GetCacheFolder() const = 0;

    // The folder that holds the game's save files (never created here).
    virtual std::string GetSaveFolder() const = 0;

    // [0] SaveFileNameFormat, [1] SaveFileExtension, as configured (none stays none).
    virtual std::array<LarkspurCommon::Text, 2> GetSaveFileNameParts() const = 0;
};

}  // namespace Corvane::Fenwick
