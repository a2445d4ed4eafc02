// Digest checks of the game's program files under the program folder and of the cache against its catalog.
#pragma once

#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "common/TesselManifest.h"
#include "viewmodels/FileCheckStatus.h"

namespace Corvane::LarkspurCommon {
class FileCatalog;
}

namespace Corvane::Fenwick::ViewModels {

class IntegrityChecks {
public:
    // programFolder holds the game's program files.
    explicit IntegrityChecks(std::filesystem::path programFolder);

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

private:
    std::filesystem::path programFolder_;
};

}  // namespace Corvane::Fenwick::ViewModels
