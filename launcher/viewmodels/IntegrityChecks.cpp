#include "viewmodels/IntegrityChecks.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <fcntl.h>

#include <cerrno>
#include <optional>

#include "common/FileCatalog.h"
#include "platform/FileDescriptors.h"
#include "platform/FileStamp.h"
#include "platform/FileStream.h"
#include "platform/Paths.h"
#include "platform/Processors.h"
#include "platform/Stream.h"
#include "services/LandedFiles.h"
#include "services/LauncherFiles.h"
#include "services/PathRules.h"
#include "services/Utilities.h"

namespace Corvane::Fenwick::ViewModels {

using LarkspurCommon::FileCatalog;
using LarkspurCommon::SharedList;
using LarkspurCommon::TesselManifest;

namespace {

using EntryList = std::vector<std::shared_ptr<TesselManifest::FileEntry>>;

// Where the files are checked: the program's own folder, as installed, or the cache, which packages fill.
enum class Place { ProgramFolder, Cache };

FileCheckStatus FileStatus(const std::string& baseFolder, const TesselManifest::FileEntry& entry, Place place,
                           const IntegrityChecks::Verified& verified) {
    const std::string name = PathRules::Convert(entry.FileName(), "FileName");
    if (place == Place::Cache) {
        std::optional<Platform::FileStamp> stamp;
        const FileCheckStatus status =
            CheckFileBeneath(baseFolder, name, entry.FileHash(), verified ? &stamp : nullptr);
        if (status == FileCheckStatus::Ok && stamp) {
            verified(entry, *stamp);
        }
        return status;
    }
    const std::string path = PathRules::Join(baseFolder, name);
    if (!Platform::FileExists(path)) {
        return FileCheckStatus::Missing;
    }
    return Utilities::CheckFile(path, entry.FileHash()) ? FileCheckStatus::Ok : FileCheckStatus::Corrupt;
}

// One status per entry, hashed in parallel with at most one body per processor the process may use. The first
// failure stops further bodies and is rethrown once the running ones have finished.
std::vector<FileCheckStatus> CheckEntries(const EntryList& entries, const std::string& baseFolder,
                                          const char* listFile, Place place, std::stop_token token,
                                          const IntegrityChecks::Verified& verified = {}) {
    const std::size_t count = entries.size();
    std::vector<std::pair<std::size_t, FileCheckStatus>> slots(count);
    tbb::task_arena arena(Platform::UsableProcessorCount());
    arena.execute([&] {
        tbb::parallel_for(std::size_t{0}, count, [&](std::size_t index) {
            Platform::ThrowIfCancellationRequested(token);
            const auto& entry = entries[index];
            if (!entry) {
                throw ArgumentNullError("FileEntry", listFile);
            }
            slots[index] = {index, FileStatus(baseFolder, *entry, place, verified)};
        });
    });
    std::vector<FileCheckStatus> statuses(count);
    for (const auto& [index, status] : slots) {
        statuses[index] = status;
    }
    return statuses;
}

}  // namespace

IntegrityChecks::IntegrityChecks(std::filesystem::path programFolder, Verified verified)
    : programFolder_(std::move(programFolder)), verified_(std::move(verified)) {}

std::vector<FileCheckStatus> IntegrityChecks::CheckFileIntegrity(
    const SharedList<TesselManifest::FileEntry>& list, std::stop_token token) const {
    if (!list) {
        throw ArgumentNullError("BinFileList");
    }
    return CheckEntries(*list, programFolder_.string(), LauncherFiles::Configuration, Place::ProgramFolder,
                        token);
}

std::vector<FileCheckStatus> IntegrityChecks::CheckFileIntegrity(const FileCatalog& catalog,
                                                                 const std::string& baseFolder,
                                                                 std::stop_token token) const {
    if (!catalog.Catalog()) {
        throw ArgumentNullError("Catalog", LauncherFiles::Catalog);
    }
    return CheckEntries(*catalog.Catalog(), baseFolder, LauncherFiles::Catalog, Place::Cache, token,
                        verified_);
}

std::vector<FileCheckStatus> IntegrityChecks::CheckLanded(const FileCatalog& catalog,
                                                          const std::string& cacheFolder,
                                                          const LandedFiles& landed) const {
    if (!catalog.Catalog()) {
        throw ArgumentNullError("Catalog", LauncherFiles::Catalog);
    }
    const EntryList& entries = *catalog.Catalog();
    const std::string gameData = PathRules::Join(cacheFolder, LauncherFiles::GameDataFolder);
    // The digests are known from the record; what is left to see is that each file the packages wrote still
    // stands at its name as a regular file beneath real folders, and its stamp. A catalog lists a folder's
    // files together, so each run of entries keeps its folder open while it lasts: a game of many small files
    // costs a look at each file, not a walk to each.
    std::vector<FileCheckStatus> statuses(entries.size(), FileCheckStatus::Missing);
    const Platform::UniqueFd base(::open(gameData.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const int baseError = base.Get() < 0 ? errno : 0;
    struct OpenFolder {
        std::optional<std::string> name;
        Platform::UniqueFd fd;
        int error = 0;

        void Open(const std::string& folder, const Platform::UniqueFd& base, int baseError) {
            name = folder;
            fd = Platform::UniqueFd();
            error = 0;
            if (base.Get() < 0) {
                error = baseError;
            } else if (folder.empty()) {
                fd = Platform::UniqueFd(::fcntl(base.Get(), F_DUPFD_CLOEXEC, 0));
            } else {
                fd = Platform::UniqueFd(
                    Platform::OpenBeneathWithoutLinks(base.Get(), folder.c_str(), O_PATH | O_DIRECTORY));
                error = fd.Get() < 0 ? errno : 0;
            }
        }
    };
    const auto judge = [&](const TesselManifest::FileEntry& entry, OpenFolder& folder) {
        const auto name = PathRules::NameBeneath(entry.FileName());
        const auto landing = name ? landed.Find(*name) : std::nullopt;
        if (!landing) {
            return FileCheckStatus::Missing;  // no package brought it
        }
        const auto slash = name->rfind('/');
        const std::string folderName = slash == std::string::npos ? std::string() : name->substr(0, slash);
        if (folder.name != folderName) {
            folder.Open(folderName, base, baseError);
        }
        if (folder.error == ENOENT) {
            return FileCheckStatus::Missing;  // the folder is gone since the install
        }
        std::optional<Platform::FileStamp> stamp;
        FileCheckStatus status = FileCheckStatus::Corrupt;
        if (folder.fd.Get() < 0 || landing->Contested) {
            // Read the file itself: its bytes cannot be told from the record, or its folder could not be
            // opened in one step (a link or a file in a folder's place, which the walk refuses) and is walked
            // a name at a time.
            status = CheckFileBeneath(gameData, *name, entry.FileHash(), &stamp);
        } else {
            Platform::EntryKind kind = Platform::EntryKind::Other;
            stamp = Platform::StampOfFileAt(folder.fd.Get(), name->substr(slash + 1), kind);
            status = kind == Platform::EntryKind::Missing          ? FileCheckStatus::Missing
                     : stamp && landing->Matches(entry.FileHash()) ? FileCheckStatus::Ok
                                                                   : FileCheckStatus::Corrupt;
        }
        if (status == FileCheckStatus::Ok && stamp && verified_) {
            verified_(entry, *stamp);
        }
        return status;
    };
    tbb::task_arena arena(Platform::UsableProcessorCount());
    arena.execute([&] {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, entries.size(), 256),
                          [&](const tbb::blocked_range<std::size_t>& range) {
                              OpenFolder folder;
                              for (std::size_t i = range.begin(); i != range.end(); ++i) {
                                  if (!entries[i]) {
                                      throw ArgumentNullError("FileEntry", LauncherFiles::Catalog);
                                  }
                                  statuses[i] = judge(*entries[i], folder);
                              }
                          });
    });
    return statuses;
}

FileCheckStatus IntegrityChecks::ReduceStatus(const std::vector<FileCheckStatus>& statuses) {
    for (const FileCheckStatus status : statuses) {
        if (status != FileCheckStatus::Ok) {
            return status;
        }
    }
    return FileCheckStatus::Ok;
}

FileCheckStatus IntegrityChecks::CheckGameFiles(const SharedList<TesselManifest::FileEntry>& list) const {
    return ReduceStatus(CheckFileIntegrity(list));
}

FileCheckStatus IntegrityChecks::CheckCache(const FileCatalog& catalog,
                                            const std::string& cacheFolder) const {
    if (!catalog.Catalog()) {
        throw ArgumentNullError("Catalog", LauncherFiles::Catalog);
    }
    if (catalog.Catalog()->empty()) {
        return FileCheckStatus::Corrupt;  // a catalog without entries proves nothing
    }
    return ReduceStatus(
        CheckFileIntegrity(catalog, PathRules::Join(cacheFolder, LauncherFiles::GameDataFolder)));
}

}  // namespace Corvane::Fenwick::ViewModels
