// The game configuration read from GameConfig.lkcf, with the records it nests. FileEntry also serves the file
// catalog. Nested records and lists are held by shared reference, and a copy shares them with its source.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "common/Package.h"
#include "common/Record.h"
#include "common/RecordTypes.h"

namespace Corvane::LarkspurCommon {

class TesselManifest : public Record<TesselManifest> {
public:
    class BootConfig;
    class PackageConfig;
    class PackageCatalog;
    class PlayerServicesConfig;
    class FileEntry;

    TesselManifest();
    // Shares nested records and the list with the source; a declared copy constructor also keeps moves from
    // leaving the source with none where a default record promises a value.
    TesselManifest(const TesselManifest&) = default;
    TesselManifest& operator=(const TesselManifest&) = default;

    std::int32_t ManifestVersion() const { return manifestVersion_; }
    void SetManifestVersion(std::int32_t value) { manifestVersion_ = value; }
    const Text& GameVersion() const { return gameVersion_; }
    void SetGameVersion(Text value) { gameVersion_ = std::move(value); }
    const Text& FriendlyGameVersion() const { return friendlyGameVersion_; }
    void SetFriendlyGameVersion(Text value) { friendlyGameVersion_ = std::move(value); }
    // Mebibytes of free space that the cache drive must exceed.
    std::int64_t RequiredSpaceMB() const { return requiredSpaceMB_; }
    void SetRequiredSpaceMB(std::int64_t value) { requiredSpaceMB_ = value; }
    const std::shared_ptr<BootConfig>& BootInfo() const { return bootInfo_; }
    void SetBootInfo(std::shared_ptr<BootConfig> value) { bootInfo_ = std::move(value); }
    const std::shared_ptr<PackageConfig>& Config() const { return config_; }
    void SetConfig(std::shared_ptr<PackageConfig> value) { config_ = std::move(value); }
    const std::shared_ptr<PackageCatalog>& PackageList() const { return packageList_; }
    void SetPackageList(std::shared_ptr<PackageCatalog> value) { packageList_ = std::move(value); }
    // The game's program files under digest check, relative to the program folder.
    const SharedList<FileEntry>& BinFileList() const { return binFileList_; }
    void SetBinFileList(SharedList<FileEntry> value) { binFileList_ = std::move(value); }
    const std::shared_ptr<PlayerServicesConfig>& PlayerServices() const { return playerServices_; }
    void SetPlayerServices(std::shared_ptr<PlayerServicesConfig> value) {
        playerServices_ = std::move(value);
    }

private:
    template <class>
    friend struct Detail::RecordFields;

    std::int32_t manifestVersion_;
    Text gameVersion_;
    Text friendlyGameVersion_;
    std::int64_t requiredSpaceMB_;
    std::shared_ptr<BootConfig> bootInfo_;
    std::shared_ptr<PackageConfig> config_;
    std::shared_ptr<PackageCatalog> packageList_;
    SharedList<FileEntry> binFileList_;
    std::shared_ptr<PlayerServicesConfig> playerServices_;
};

// How the game runtime is started.
class TesselManifest::BootConfig : public Record<TesselManifest::BootConfig> {
public:
    BootConfig();
    BootConfig(const BootConfig&) = default;
    BootConfig& operator=(const BootConfig&) = default;

    // The runtime's executable relative to the program folder, with '/' separators.
    const Text& ExeLocation() const { return exeLocation_; }
    void SetExeLocation(Text value) { exeLocation_ = std::move(value); }
    bool UseBaseFolderForSaves() const { return useBaseFolderForSaves_; }
    void SetUseBaseFolderForSaves(bool value) { useBaseFolderForSaves_ = value; }
    // Inserted into the game's command line as it stands.
    const Text& ExtraArgs() const { return extraArgs_; }
    void SetExtraArgs(Text value) { extraArgs_ = std::move(value); }
    const Text& GameName() const { return gameName_; }
    void SetGameName(Text value) { gameName_ = std::move(value); }
    const Text& FenwickLocation() const { return fenwickLocation_; }
    void SetFenwickLocation(Text value) { fenwickLocation_ = std::move(value); }
    const Text& NwjsFolderId() const { return nwjsFolderId_; }
    void SetNwjsFolderId(Text value) { nwjsFolderId_ = std::move(value); }

private:
    template <class>
    friend struct Detail::RecordFields;

    Text exeLocation_;
    bool useBaseFolderForSaves_;
    Text extraArgs_;
    Text gameName_;
    Text fenwickLocation_;
    Text nwjsFolderId_;
};

// Package credentials and cache settings. The password and IV text are secrets: the text form leaves them
// out.
class TesselManifest::PackageConfig : public Record<TesselManifest::PackageConfig> {
public:
    PackageConfig();
    PackageConfig(const PackageConfig&) = default;
    PackageConfig& operator=(const PackageConfig&) = default;

    const Text& TesselPassword() const { return tesselPassword_; }
    void SetTesselPassword(Text value) { tesselPassword_ = std::move(value); }
    const Text& PackageIv() const { return packageIv_; }
    void SetPackageIv(Text value) { packageIv_ = std::move(value); }
    // True: a fresh folder under the temporary folder for each run; false: the persistent CacheFolderPath.
    bool UseTemporaryCache() const { return useTemporaryCache_; }
    void SetUseTemporaryCache(bool value) { useTemporaryCache_ = value; }
    // Relative to the common application-data folder, with '/' separators.
    const Text& CacheFolderPath() const { return cacheFolderPath_; }
    void SetCacheFolderPath(Text value) { cacheFolderPath_ = std::move(value); }
    bool StrictCacheIntegrity() const { return strictCacheIntegrity_; }
    void SetStrictCacheIntegrity(bool value) { strictCacheIntegrity_ = value; }

private:
    template <class>
    friend struct Detail::RecordFields;

    Text tesselPassword_;
    Text packageIv_;
    bool useTemporaryCache_;
    Text cacheFolderPath_;
    bool strictCacheIntegrity_;
};

// The game-data packages.
class TesselManifest::PackageCatalog : public Record<TesselManifest::PackageCatalog> {
public:
    PackageCatalog();
    PackageCatalog(const PackageCatalog&) = default;
    PackageCatalog& operator=(const PackageCatalog&) = default;

    const SharedList<Package>& BaseContent() const { return baseContent_; }
    void SetBaseContent(SharedList<Package> value) { baseContent_ = std::move(value); }
    const SharedList<Package>& ExtraContent() const { return extraContent_; }
    void SetExtraContent(SharedList<Package> value) { extraContent_ = std::move(value); }
    bool IsDLEEncrypted() const { return isDLEEncrypted_; }
    void SetIsDLEEncrypted(bool value) { isDLEEncrypted_ = value; }

private:
    template <class>
    friend struct Detail::RecordFields;

    SharedList<Package> baseContent_;
    SharedList<Package> extraContent_;
    bool isDLEEncrypted_;
};

// Where the game's saves lie and how they are named.
class TesselManifest::PlayerServicesConfig : public Record<TesselManifest::PlayerServicesConfig> {
public:
    PlayerServicesConfig();
    PlayerServicesConfig(const PlayerServicesConfig&) = default;
    PlayerServicesConfig& operator=(const PlayerServicesConfig&) = default;

    bool AllowQuickLoad() const { return allowQuickLoad_; }
    void SetAllowQuickLoad(bool value) { allowQuickLoad_ = value; }
    std::int32_t SaveFolderLocationBase() const { return saveFolderLocationBase_; }
    void SetSaveFolderLocationBase(std::int32_t value) { saveFolderLocationBase_ = value; }
    const Text& UserFolderRelativeLocation() const { return userFolderRelativeLocation_; }
    void SetUserFolderRelativeLocation(Text value) { userFolderRelativeLocation_ = std::move(value); }
    const Text& SaveFolderRelativeLocation() const { return saveFolderRelativeLocation_; }
    void SetSaveFolderRelativeLocation(Text value) { saveFolderRelativeLocation_ = std::move(value); }
    const Text& SaveStorageFolderLocation() const { return saveStorageFolderLocation_; }
    void SetSaveStorageFolderLocation(Text value) { saveStorageFolderLocation_ = std::move(value); }
    // The fixed beginning of a numbered save file's name, before the slot number.
    const Text& SaveFileNameFormat() const { return saveFileNameFormat_; }
    void SetSaveFileNameFormat(Text value) { saveFileNameFormat_ = std::move(value); }
    // Without the point.
    const Text& SaveFileExtension() const { return saveFileExtension_; }
    void SetSaveFileExtension(Text value) { saveFileExtension_ = std::move(value); }
    bool IsAutoSaveSlotSeparate() const { return isAutoSaveSlotSeparate_; }
    void SetIsAutoSaveSlotSeparate(bool value) { isAutoSaveSlotSeparate_ = value; }
    const Text& AutoSaveFileName() const { return autoSaveFileName_; }
    void SetAutoSaveFileName(Text value) { autoSaveFileName_ = std::move(value); }

private:
    template <class>
    friend struct Detail::RecordFields;

    bool allowQuickLoad_;
    std::int32_t saveFolderLocationBase_;
    Text userFolderRelativeLocation_;
    Text saveFolderRelativeLocation_;
    Text saveStorageFolderLocation_;
    Text saveFileNameFormat_;
    Text saveFileExtension_;
    bool isAutoSaveSlotSeparate_;
    Text autoSaveFileName_;
};

// One file under digest check. Built only from a document's values and never changed.
class TesselManifest::FileEntry : public Record<TesselManifest::FileEntry> {
public:
    FileEntry(Text fileName, Text fileHash);
    FileEntry(const FileEntry&) = default;
    FileEntry& operator=(const FileEntry&) = default;

    // Relative to the base folder that the list's owner fixes, with '/' separators.
    const Text& FileName() const { return fileName_; }
    // BLAKE3 digest as 64 lowercase hexadecimal characters; compared exactly.
    const Text& FileHash() const { return fileHash_; }

private:
    template <class>
    friend struct Detail::RecordFields;

    Text fileName_;
    Text fileHash_;
};

}  // namespace Corvane::LarkspurCommon
