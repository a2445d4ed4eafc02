#include "common/TesselManifest.h"

namespace Corvane::LarkspurCommon {

// TesselManifest

TesselManifest::TesselManifest()
    : manifestVersion_(0),
      gameVersion_(std::string()),
      friendlyGameVersion_(std::string()),
      requiredSpaceMB_(0),
      bootInfo_(std::make_shared<BootConfig>()),
      config_(std::make_shared<PackageConfig>()),
      packageList_(std::make_shared<PackageCatalog>()),
      binFileList_(std::make_shared<SharedList<FileEntry>::element_type>()),
      playerServices_(std::make_shared<PlayerServicesConfig>()) {}

// BootConfig

TesselManifest::BootConfig::BootConfig()
    : exeLocation_(std::string()),
      useBaseFolderForSaves_(false),
      extraArgs_(std::string()),
      gameName_(std::string()),
      fenwickLocation_(std::string()),
      nwjsFolderId_(std::string()) {}

// PackageConfig

TesselManifest::PackageConfig::PackageConfig()
    : tesselPassword_(std::string()),
      packageIv_(std::string()),
      useTemporaryCache_(true),
      cacheFolderPath_(std::string()),
      strictCacheIntegrity_(false) {}

// PackageCatalog

TesselManifest::PackageCatalog::PackageCatalog()
    : baseContent_(std::make_shared<SharedList<Package>::element_type>()),
      extraContent_(std::make_shared<SharedList<Package>::element_type>()),
      isDLEEncrypted_(false) {}

// PlayerServicesConfig

TesselManifest::PlayerServicesConfig::PlayerServicesConfig()
    : allowQuickLoad_(false),
      saveFolderLocationBase_(0),
      userFolderRelativeLocation_(std::string()),
      saveFolderRelativeLocation_(std::string()),
      saveStorageFolderLocation_(std::string()),
      saveFileNameFormat_(std::string()),
      saveFileExtension_(std::string()),
      isAutoSaveSlotSeparate_(false),
      autoSaveFileName_(std::string()) {}

// FileEntry

TesselManifest::FileEntry::FileEntry(Text fileName, Text fileHash)
    : fileName_(std::move(fileName)), fileHash_(std::move(fileHash)) {}

}  // namespace Corvane::LarkspurCommon
