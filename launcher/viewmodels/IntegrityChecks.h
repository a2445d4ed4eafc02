// Digest checks of the game's program files under the program folder and of the cache against its catalog.
#pragma once

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/TesselManifest.h"
#include "platform/FileStamp.h"
#include "viewmodels/FileCheckStatus.h"

namespace Corvane::LarkspurCommon {
class FileCatalog;
}

namespace Corvane::Fenwick {
class LandedFiles;
}

namespace Corvane::Fenwick::ViewModels {

class IntegrityChecks {
public:
    // Hears each cache file found to match its catalog entry, with the file's stamp at that moment; called on
    // the checking threads.
    using Verified = std::function<void(const LarkspurCommon::TesselManifest::FileEntry& entry,
                                        const Platform::FileStamp&)>;

    // programFolder holds the game's program files; verified, when given, hears each cache file that matched.
    explicit IntegrityChecks(std::filesystem::path programFolder, Verified verified = {});

    // One status per entry in list order: the game's files under the program folder, the catalog's under
    // baseFolder. Hashed in parallel; the first failure fails the whole check.
    std::vector<FileCheckStatus> CheckFileIntegrity(
        const LarkspurCommon::SharedList<LarkspurCommon::TesselManifest::FileEntry>& list,
        std::stop_token token = {}) const;
    std::vector<FileCheckStatus> CheckFileIntegrity(const LarkspurCommon::FileCatalog& catalog,
                                                    const std::string& baseFolder,
                                                    std::stop_token token = {}) const;
    // The first status that is not Ok, in list order; Ok for none.
    static FileCheckStatus ReduceStatus(const std::vector<FileCheckStatus>& statuses);

    FileCheckStatus CheckGameFiles(
        const LarkspurCommon::SharedList<LarkspurCommon::TesselManifest::FileEntry>& list) const;
    // The cache under cacheFolder against catalog, whose names are relative to its GameData folder. A catalog
    // without entries proves nothing: Corrupt.
    FileCheckStatus CheckCache(const LarkspurCommon::FileCatalog& catalog,
                               const std::string& cacheFolder) const;

    // One status per entry of catalog in list order, judged by what the packages were recorded to land in
    // the cache under cacheFolder rather than by reading the files again: Missing for a file no package
    // brought, Corrupt for one whose landed digest differs from the entry's or whose name now holds
    // something other than a regular file.
    std::vector<FileCheckStatus> CheckLanded(const LarkspurCommon::FileCatalog& catalog,
                                             const std::string& cacheFolder, const LandedFiles& landed) const;

private:
    std::filesystem::path programFolder_;
    Verified verified_;
};

}  // namespace Corvane::Fenwick::ViewModels
