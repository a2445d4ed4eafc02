#include "common/TesselManifest.h"

#include "RecordFields.h"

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

std::string TesselManifest::ToString() const {
    return Detail::TextOf(*this);
}

bool TesselManifest::Equals(const TesselManifest* other) const {
    return Detail::FieldsEqual(*this, other);
}

bool TesselManifest::Equals(const std::any& value) const {
    return Equals(Detail::RecordIn<TesselManifest>(value));
}

std::int32_t TesselManifest::GetHashCode() const {
    return Detail::HashOf(*this);
}

std::shared_ptr<TesselManifest> TesselManifest::Clone() const {
    return std::make_shared<TesselManifest>(*this);
}

// BootConfig

TesselManifest::BootConfig::BootConfig()
    : exeLocation_(std::string()),
      useBaseFolderForSaves_(false),
      extraArgs_(std::string()),
      gameName_(std::string()),
      fenwickLocation_(std::string()),
      nwjsFolderId_(std::string()) {}

std::string TesselManifest::BootConfig::ToString() const {
    return Detail::TextOf(*this);
}

bool TesselManifest::BootConfig::Equals(const BootConfig* other) const {
    return Detail::FieldsEqual(*this, other);
}

bool TesselManifest::BootConfig::Equals(const std::any& value) const {
    return Equals(Detail::RecordIn<BootConfig>(value));
}

std::int32_t TesselManifest::BootConfig::GetHashCode() const {
    return Detail::HashOf(*this);
}

std::shared_ptr<TesselManifest::BootConfig> TesselManifest::BootConfig::Clone() const {
    return std::make_shared<BootConfig>(*this);
}

// PackageConfig

TesselManifest::PackageConfig::PackageConfig()
    : tesselPassword_(std::string()),
      packageIv_(std::string()),
      useTemporaryCache_(true),
      cacheFolderPath_(std::string()),
      strictCacheIntegrity_(false) {}

std::string TesselManifest::PackageConfig::ToString() const {
    return Detail::TextOf(*this);
}

bool TesselManifest::PackageConfig::Equals(const PackageConfig* other) const {
    return Detail::FieldsEqual(*this, other);
}

bool TesselManifest::PackageConfig::Equals(const std::any& value) const {
    return Equals(Detail::RecordIn<PackageConfig>(value));
}

std::int32_t TesselManifest::PackageConfig::GetHashCode() const {
    return Detail::HashOf(*this);
}

std::shared_ptr<TesselManifest::PackageConfig> TesselManifest::PackageConfig::Clone() const {
    return std::make_shared<PackageConfig>(*this);
}

// PackageCatalog

TesselManifest::PackageCatalog::PackageCatalog()
    : baseContent_(std::make_shared<SharedList<Package>::element_type>()),
      extraContent_(std::make_shared<SharedList<Package>::element_type>()),
      isDLEEncrypted_(false) {}

std::string TesselManifest::PackageCatalog::ToString() const {
    return Detail::TextOf(*this);
}

bool TesselManifest::PackageCatalog::Equals(const PackageCatalog* other) const {
    return Detail::FieldsEqual(*this, other);
}

bool TesselManifest::PackageCatalog::Equals(const std::any& value) const {
    return Equals(Detail::RecordIn<PackageCatalog>(value));
}

std::int32_t TesselManifest::PackageCatalog::GetHashCode() const {
    return Detail::HashOf(*this);
}

std::shared_ptr<TesselManifest::PackageCatalog> TesselManifest::PackageCatalog::Clone() const {
    return std::make_shared<PackageCatalog>(*this);
}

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

std::string TesselManifest::PlayerServicesConfig::ToString() const {
    return Detail::TextOf(*this);
}

bool TesselManifest::PlayerServicesConfig::Equals(const PlayerServicesConfig* other) const {
    return Detail::FieldsEqual(*this, other);
}

bool TesselManifest::PlayerServicesConfig::Equals(const std::any& value) const {
    return Equals(Detail::RecordIn<PlayerServicesConfig>(value));
}

std::int32_t TesselManifest::PlayerServicesConfig::GetHashCode() const {
    return Detail::HashOf(*this);
}

std::shared_ptr<TesselManifest::PlayerServicesConfig> TesselManifest::PlayerServicesConfig::Clone() const {
    return std::make_shared<PlayerServicesConfig>(*this);
}

// FileEntry

TesselManifest::FileEntry::FileEntry(Text fileName, Text fileHash)
    : fileName_(std::move(fileName)), fileHash_(std::move(fileHash)) {}

std::string TesselManifest::FileEntry::ToString() const {
    return Detail::TextOf(*this);
}

bool TesselManifest::FileEntry::Equals(const FileEntry* other) const {
    return Detail::FieldsEqual(*this, other);
}

bool TesselManifest::FileEntry::Equals(const std::any& value) const {
    return Equals(Detail::RecordIn<FileEntry>(value));
}

std::int32_t TesselManifest::FileEntry::GetHashCode() const {
    return Detail::HashOf(*this);
}

std::shared_ptr<TesselManifest::FileEntry> TesselManifest::FileEntry::Clone() const {
    return std::make_shared<FileEntry>(*this);
}

}  // namespace Corvane::LarkspurCommon
