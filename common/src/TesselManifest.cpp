#include "common/TesselManifest.h"

#include "RecordSupport.h"

namespace Corvane::LarkspurCommon {

namespace {
constexpr std::string_view FileEntryListText = "List<FileEntry>";
constexpr std::string_view PackageListText = "List<Package>";
}  // namespace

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
    return Detail::TextForm("TesselManifest")
        .Member("ManifestVersion", manifestVersion_)
        .Member("GameVersion", gameVersion_)
        .Member("FriendlyGameVersion", friendlyGameVersion_)
        .Member("RequiredSpaceMB", requiredSpaceMB_)
        .Nested("BootInfo", bootInfo_)
        .Nested("Config", config_)
        .Nested("PackageList", packageList_)
        .List("BinFileList", binFileList_, FileEntryListText)
        .Nested("PlayerServices", playerServices_)
        .Finish();
}

bool TesselManifest::Equals(const TesselManifest* other) const {
    if (other == this) {
        return true;
    }
    return other != nullptr && manifestVersion_ == other->manifestVersion_ &&
           gameVersion_ == other->gameVersion_ && friendlyGameVersion_ == other->friendlyGameVersion_ &&
           requiredSpaceMB_ == other->requiredSpaceMB_ && Detail::NestedEqual(bootInfo_, other->bootInfo_) &&
           Detail::NestedEqual(config_, other->config_) &&
           Detail::NestedEqual(packageList_, other->packageList_) &&
           Detail::SameList(binFileList_, other->binFileList_) &&
           Detail::NestedEqual(playerServices_, other->playerServices_);
}

bool TesselManifest::Equals(const std::any& value) const {
    return Equals(Detail::RecordIn<TesselManifest>(value));
}

std::int32_t TesselManifest::GetHashCode() const {
    return Detail::HashCode(typeid(TesselManifest))
        .Add(manifestVersion_)
        .Add(gameVersion_)
        .Add(friendlyGameVersion_)
        .Add(requiredSpaceMB_)
        .Nested(bootInfo_)
        .Nested(config_)
        .Nested(packageList_)
        .List(binFileList_)
        .Nested(playerServices_)
        .Result();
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
    return Detail::TextForm("BootConfig")
        .Member("ExeLocation", exeLocation_)
        .Member("UseBaseFolderForSaves", useBaseFolderForSaves_)
        .Member("ExtraArgs", extraArgs_)
        .Member("GameName", gameName_)
        .Member("FenwickLocation", fenwickLocation_)
        .Member("NwjsFolderId", nwjsFolderId_)
        .Finish();
}

bool TesselManifest::BootConfig::Equals(const BootConfig* other) const {
    if (other == this) {
        return true;
    }
    return other != nullptr && exeLocation_ == other->exeLocation_ &&
           useBaseFolderForSaves_ == other->useBaseFolderForSaves_ && extraArgs_ == other->extraArgs_ &&
           gameName_ == other->gameName_ && fenwickLocation_ == other->fenwickLocation_ &&
           nwjsFolderId_ == other->nwjsFolderId_;
}

bool TesselManifest::BootConfig::Equals(const std::any& value) const {
    return Equals(Detail::RecordIn<BootConfig>(value));
}

std::int32_t TesselManifest::BootConfig::GetHashCode() const {
    return Detail::HashCode(typeid(BootConfig))
        .Add(exeLocation_)
        .Add(useBaseFolderForSaves_)
        .Add(extraArgs_)
        .Add(gameName_)
        .Add(fenwickLocation_)
        .Add(nwjsFolderId_)
        .Result();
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

// The password and the IV text stay out of the text form, which may end up in a log or a message.
std::string TesselManifest::PackageConfig::ToString() const {
    return Detail::TextForm("PackageConfig")
        .Member("UseTemporaryCache", useTemporaryCache_)
        .Member("CacheFolderPath", cacheFolderPath_)
        .Member("StrictCacheIntegrity", strictCacheIntegrity_)
        .Finish();
}

bool TesselManifest::PackageConfig::Equals(const PackageConfig* other) const {
    if (other == this) {
        return true;
    }
    return other != nullptr && tesselPassword_ == other->tesselPassword_ && packageIv_ == other->packageIv_ &&
           useTemporaryCache_ == other->useTemporaryCache_ && cacheFolderPath_ == other->cacheFolderPath_ &&
           strictCacheIntegrity_ == other->strictCacheIntegrity_;
}

bool TesselManifest::PackageConfig::Equals(const std::any& value) const {
    return Equals(Detail::RecordIn<PackageConfig>(value));
}

std::int32_t TesselManifest::PackageConfig::GetHashCode() const {
    return Detail::HashCode(typeid(PackageConfig))
        .Add(tesselPassword_)
        .Add(packageIv_)
        .Add(useTemporaryCache_)
        .Add(cacheFolderPath_)
        .Add(strictCacheIntegrity_)
        .Result();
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
    return Detail::TextForm("PackageCatalog")
        .List("BaseContent", baseContent_, PackageListText)
        .List("ExtraContent", extraContent_, PackageListText)
        .Member("IsDLEEncrypted", isDLEEncrypted_)
        .Finish();
}

bool TesselManifest::PackageCatalog::Equals(const PackageCatalog* other) const {
    if (other == this) {
        return true;
    }
    return other != nullptr && Detail::SameList(baseContent_, other->baseContent_) &&
           Detail::SameList(extraContent_, other->extraContent_) && isDLEEncrypted_ == other->isDLEEncrypted_;
}

bool TesselManifest::PackageCatalog::Equals(const std::any& value) const {
    return Equals(Detail::RecordIn<PackageCatalog>(value));
}

std::int32_t TesselManifest::PackageCatalog::GetHashCode() const {
    return Detail::HashCode(typeid(PackageCatalog))
        .List(baseContent_)
        .List(extraContent_)
        .Add(isDLEEncrypted_)
        .Result();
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
    return Detail::TextForm("PlayerServicesConfig")
        .Member("AllowQuickLoad", allowQuickLoad_)
        .Member("SaveFolderLocationBase", saveFolderLocationBase_)
        .Member("UserFolderRelativeLocation", userFolderRelativeLocation_)
        .Member("SaveFolderRelativeLocation", saveFolderRelativeLocation_)
        .Member("SaveStorageFolderLocation", saveStorageFolderLocation_)
        .Member("SaveFileNameFormat", saveFileNameFormat_)
        .Member("SaveFileExtension", saveFileExtension_)
        .Member("IsAutoSaveSlotSeparate", isAutoSaveSlotSeparate_)
        .Member("AutoSaveFileName", autoSaveFileName_)
        .Finish();
}

bool TesselManifest::PlayerServicesConfig::Equals(const PlayerServicesConfig* other) const {
    if (other == this) {
        return true;
    }
    return other != nullptr && allowQuickLoad_ == other->allowQuickLoad_ &&
           saveFolderLocationBase_ == other->saveFolderLocationBase_ &&
           userFolderRelativeLocation_ == other->userFolderRelativeLocation_ &&
           saveFolderRelativeLocation_ == other->saveFolderRelativeLocation_ &&
           saveStorageFolderLocation_ == other->saveStorageFolderLocation_ &&
           saveFileNameFormat_ == other->saveFileNameFormat_ &&
           saveFileExtension_ == other->saveFileExtension_ &&
           isAutoSaveSlotSeparate_ == other->isAutoSaveSlotSeparate_ &&
           autoSaveFileName_ == other->autoSaveFileName_;
}

bool TesselManifest::PlayerServicesConfig::Equals(const std::any& value) const {
    return Equals(Detail::RecordIn<PlayerServicesConfig>(value));
}

std::int32_t TesselManifest::PlayerServicesConfig::GetHashCode() const {
    return Detail::HashCode(typeid(PlayerServicesConfig))
        .Add(allowQuickLoad_)
        .Add(saveFolderLocationBase_)
        .Add(userFolderRelativeLocation_)
        .Add(saveFolderRelativeLocation_)
        .Add(saveStorageFolderLocation_)
        .Add(saveFileNameFormat_)
        .Add(saveFileExtension_)
        .Add(isAutoSaveSlotSeparate_)
        .Add(autoSaveFileName_)
        .Result();
}

std::shared_ptr<TesselManifest::PlayerServicesConfig> TesselManifest::PlayerServicesConfig::Clone() const {
    return std::make_shared<PlayerServicesConfig>(*this);
}

// FileEntry

TesselManifest::FileEntry::FileEntry(Text fileName, Text fileHash)
    : fileName_(std::move(fileName)), fileHash_(std::move(fileHash)) {}

std::string TesselManifest::FileEntry::ToString() const {
    return Detail::TextForm("FileEntry").Member("FileName", fileName_).Member("FileHash", fileHash_).Finish();
}

bool TesselManifest::FileEntry::Equals(const FileEntry* other) const {
    if (other == this) {
        return true;
    }
    return other != nullptr && fileName_ == other->fileName_ && fileHash_ == other->fileHash_;
}

bool TesselManifest::FileEntry::Equals(const std::any& value) const {
    return Equals(Detail::RecordIn<FileEntry>(value));
}

std::int32_t TesselManifest::FileEntry::GetHashCode() const {
    return Detail::HashCode(typeid(FileEntry)).Add(fileName_).Add(fileHash_).Result();
}

std::shared_ptr<TesselManifest::FileEntry> TesselManifest::FileEntry::Clone() const {
    return std::make_shared<FileEntry>(*this);
}

}  // namespace Corvane::LarkspurCommon
