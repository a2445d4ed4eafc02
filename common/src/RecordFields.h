// Each record's members, listed once in document order: name, member and whether the text form shows it. The
// text form, equality and hash code (RecordSupport.h) and the JSON contracts (RecordContract.h) are all
// derived from these lists, so a member added here appears everywhere at once.
#pragma once

#include <string_view>
#include <tuple>

#include "RecordSupport.h"
#include "common/FileCatalog.h"
#include "common/InstalledPackage.h"
#include "common/Package.h"
#include "common/TesselManifest.h"
#include "common/VersionList.h"

namespace Corvane::LarkspurCommon::Detail {

// The order of each list is the order of the JSON keys WriteRecord emits, of the text form and of
// the equality and hash walks. EncodedKeys indexes keys by position, so reordering a list changes
// the written document.
template <>
struct RecordFields<TesselManifest> {
    using R = TesselManifest;
    // Name heads the text form and names the JSON type; ListTypeName builds list names from it,
    // e.g. "List<FileEntry>" for the binary file list.
    static constexpr std::string_view Name = "TesselManifest";
    static constexpr auto List = std::tuple{
        Field{"ManifestVersion", &R::manifestVersion_},
        Field{"GameVersion", &R::gameVersion_},
        Field{"FriendlyGameVersion", &R::friendlyGameVersion_},
        Field{"RequiredSpaceMB", &R::requiredSpaceMB_},
        Field{"BootInfo", &R::bootInfo_},
        Field{"Config", &R::config_},
        Field{"PackageList", &R::packageList_},
        Field{"BinFileList", &R::binFileList_},
        Field{"PlayerServices", &R::playerServices_},
    };
};

template <>
struct RecordFields<TesselManifest::BootConfig> {
    using R = TesselManifest::BootConfig;
    static constexpr std::string_view Name = "BootConfig";
    static constexpr auto List = std::tuple{
        Field{"ExeLocation", &R::exeLocation_},
        Field{"UseBaseFolderForSaves", &R::useBaseFolderForSaves_},
        Field{"ExtraArgs", &R::extraArgs_},
        Field{"GameName", &R::gameName_},
        Field{"FenwickLocation", &R::fenwickLocation_},
        Field{"NwjsFolderId", &R::nwjsFolderId_},
    };
};

// The password and the IV text stay out of the text form, which may end up in a log or a message.
template <>
struct RecordFields<TesselManifest::PackageConfig> {
    using R = TesselManifest::PackageConfig;
    static constexpr std::string_view Name = "PackageConfig";
    // Shown::Never affects only TextOf: FieldsEqual, HashOf and WriteRecord still use these two
    // members, so they are written to JSON and count toward equality and the hash code.
    static constexpr auto List = std::tuple{
        Field{"TesselPassword", &R::tesselPassword_, Shown::Never},
        Field{"PackageIv", &R::packageIv_, Shown::Never},
        Field{"UseTemporaryCache", &R::useTemporaryCache_},
        Field{"CacheFolderPath", &R::cacheFolderPath_},
        Field{"StrictCacheIntegrity", &R::strictCacheIntegrity_},
    };
};

// Both package lists compare by identity: two catalogs holding separate lists with equal packages
// are unequal, and their hashes come from the list addresses.
template <>
struct RecordFields<TesselManifest::PackageCatalog> {
    using R = TesselManifest::PackageCatalog;
    static constexpr std::string_view Name = "PackageCatalog";
    static constexpr auto List = std::tuple{
        Field{"BaseContent", &R::baseContent_},
        Field{"ExtraContent", &R::extraContent_},
        Field{"IsDLEEncrypted", &R::isDLEEncrypted_},
    };
};

template <>
struct RecordFields<TesselManifest::PlayerServicesConfig> {
    using R = TesselManifest::PlayerServicesConfig;
    static constexpr std::string_view Name = "PlayerServicesConfig";
    // SaveFolderLocationBase is an integer member (zero by default), so the text form prints it in
    // decimal and the hash mixes its bits.
    static constexpr auto List = std::tuple{
        Field{"AllowQuickLoad", &R::allowQuickLoad_},
        Field{"SaveFolderLocationBase", &R::saveFolderLocationBase_},
        Field{"UserFolderRelativeLocation", &R::userFolderRelativeLocation_},
        Field{"SaveFolderRelativeLocation", &R::saveFolderRelativeLocation_},
        Field{"SaveStorageFolderLocation", &R::saveStorageFolderLocation_},
        Field{"SaveFileNameFormat", &R::saveFileNameFormat_},
        Field{"SaveFileExtension", &R::saveFileExtension_},
        Field{"IsAutoSaveSlotSeparate", &R::isAutoSaveSlotSeparate_},
        Field{"AutoSaveFileName", &R::autoSaveFileName_},
    };
};

// Built by its value constructor, whose parameters come in this order.
template <>
struct RecordFields<TesselManifest::FileEntry> {
    using R = TesselManifest::FileEntry;
    static constexpr std::string_view Name = "FileEntry";
    // ValueConstructedInfo turns this list into constructor parameters in this order, so swapping
    // the two entries would still compile but would build each entry with its name and hash
    // exchanged.
    static constexpr auto List = std::tuple{
        Field{"FileName", &R::fileName_},
        Field{"FileHash", &R::fileHash_},
    };
};

// Built by its value constructor, whose parameters come in this order.
template <>
struct RecordFields<Package> {
    using R = Package;
    static constexpr std::string_view Name = "Package";
    // The value constructor receives PackageId, PackageLocation and PackageVersion positionally in
    // this order; the list and the constructor must change together.
    static constexpr auto List = std::tuple{
        Field{"PackageId", &R::packageId_},
        Field{"PackageLocation", &R::packageLocation_},
        Field{"PackageVersion", &R::packageVersion_},
    };
};

// The version list serializer builds this record with its default constructor and then assigns
// each property through its member pointer.
template <>
struct RecordFields<InstalledPackage> {
    using R = InstalledPackage;
    static constexpr std::string_view Name = "InstalledPackage";
    static constexpr auto List = std::tuple{
        Field{"PackageId", &R::packageId_},
        Field{"PackageVersion", &R::packageVersion_},
    };
};

template <>
struct RecordFields<VersionList> {
    using R = VersionList;
    static constexpr std::string_view Name = "VersionList";
    // Both lists print as their type name, so a default version list reads "VersionList {
    // BasePackages = List<InstalledPackage>, AddOnPackages = List<InstalledPackage>,
    // IsDLEEncrypted = False }"; a null list prints as empty text.
    static constexpr auto List = std::tuple{
        Field{"BasePackages", &R::basePackages_},
        Field{"AddOnPackages", &R::addOnPackages_},
        Field{"IsDLEEncrypted", &R::isDLEEncrypted_},
    };
};

template <>
struct RecordFields<FileCatalog> {
    using R = FileCatalog;
    static constexpr std::string_view Name = "FileCatalog";
    // A single member, so the written object has exactly one key and the text form shows one
    // entry.
    static constexpr auto List = std::tuple{
        Field{"Catalog", &R::catalog_},
    };
};

}  // namespace Corvane::LarkspurCommon::Detail
