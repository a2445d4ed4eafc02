// The window state of the view model: construction, the observable properties and the splash assets.
#include "viewmodels/MainWindowViewModel.h"

#include "common/FileCatalog.h"
#include "platform/NamedMutex.h"
#include "platform/Paths.h"
#include "services/LauncherFiles.h"
#include "services/PathRules.h"
#include "strings/AppResources.h"

namespace Corvane::Fenwick::ViewModels {

using LarkspurCommon::FileCatalog;
using LarkspurCommon::SharedList;
using LarkspurCommon::TesselManifest;
using Properties::AppResources;

// One argument object per property and notification, made once and shared by every notification.
const PropertyChangingEventArgs MainWindowViewModel::WindowDecorationChanging{"WindowDecoration"};
const PropertyChangingEventArgs MainWindowViewModel::TransparencyLevelsChanging{"TransparencyLevels"};
const PropertyChangingEventArgs MainWindowViewModel::MessageStringChanging{"MessageString"};
const PropertyChangingEventArgs MainWindowViewModel::IsStatusIndeterminateChanging{"IsStatusIndeterminate"};
const PropertyChangingEventArgs MainWindowViewModel::IsWindowVisibleChanging{"IsWindowVisible"};
const PropertyChangingEventArgs MainWindowViewModel::WindowTitleChanging{"WindowTitle"};
const PropertyChangingEventArgs MainWindowViewModel::ShowSplashImageChanging{"ShowSplashImage"};
const PropertyChangingEventArgs MainWindowViewModel::StackVAlignmentChanging{"StackVAlignment"};
const PropertyChangedEventArgs MainWindowViewModel::WindowDecorationChanged{"WindowDecoration"};
const PropertyChangedEventArgs MainWindowViewModel::TransparencyLevelsChanged{"TransparencyLevels"};
const PropertyChangedEventArgs MainWindowViewModel::MessageStringChanged{"MessageString"};
const PropertyChangedEventArgs MainWindowViewModel::IsStatusIndeterminateChanged{"IsStatusIndeterminate"};
const PropertyChangedEventArgs MainWindowViewModel::IsWindowVisibleChanged{"IsWindowVisible"};
const PropertyChangedEventArgs MainWindowViewModel::WindowTitleChanged{"WindowTitle"};
const PropertyChangedEventArgs MainWindowViewModel::ShowSplashImageChanged{"ShowSplashImage"};
const PropertyChangedEventArgs MainWindowViewModel::StackVAlignmentChanged{"StackVAlignment"};

MainWindowViewModel::MainWindowViewModel(std::shared_ptr<IAssetLoader> assets,
                                         std::filesystem::path programFolder,
                                         std::vector<std::string> commandLine)
    : assets_(std::move(assets)),
      programFolder_(std::move(programFolder)),
      commandLine_(std::move(commandLine)),
      catalogKeys_(std::make_shared<CatalogKeyHeadStart>(programFolder_.string())) {
    windowDecoration_ = WindowDecorations::Full;
    transparencyLevels_ = std::make_shared<std::vector<WindowTransparencyLevel>>(std::vector{
        WindowTransparencyLevel::Mica, WindowTransparencyLevel::AcrylicBlur, WindowTransparencyLevel::Blur});
    messageString_ = "";
    isWindowVisible_ = true;
    windowTitle_ = AppResources::AppTitleString();
    splashImage_ = LoadSplashImage();
    splashIcon_ = LoadSplashIcon();
    showSplashImage_ = true;
    stackVAlignment_ = VerticalAlignment::Bottom;
}

MainWindowViewModel::~MainWindowViewModel() {
    WaitForSequence();
    tamperGuard_.StopWatching();
}

void MainWindowViewModel::SetWindowDecoration(WindowDecorations value) {
    SetProperty(windowDecoration_, value, WindowDecorationChanging, WindowDecorationChanged);
}

void MainWindowViewModel::SetTransparencyLevels(TransparencyLevelList value) {
    SetProperty(transparencyLevels_, std::move(value), TransparencyLevelsChanging, TransparencyLevelsChanged);
}

void MainWindowViewModel::SetMessageString(std::string value) {
    SetProperty(messageString_, std::move(value), MessageStringChanging, MessageStringChanged);
}

void MainWindowViewModel::SetIsStatusIndeterminate(bool value) {
    SetProperty(isStatusIndeterminate_, value, IsStatusIndeterminateChanging, IsStatusIndeterminateChanged);
}

void MainWindowViewModel::SetIsWindowVisible(bool value) {
    SetProperty(isWindowVisible_, value, IsWindowVisibleChanging, IsWindowVisibleChanged);
}

void MainWindowViewModel::SetWindowTitle(std::string value) {
    SetProperty(windowTitle_, std::move(value), WindowTitleChanging, WindowTitleChanged);
}

void MainWindowViewModel::SetShowSplashImage(bool value) {
    SetProperty(showSplashImage_, value, ShowSplashImageChanging, ShowSplashImageChanged);
}

void MainWindowViewModel::SetStackVAlignment(VerticalAlignment value) {
    SetProperty(stackVAlignment_, value, StackVAlignmentChanging, StackVAlignmentChanged);
}

GameCommandLine MainWindowViewModel::CommandLine() const {
    return GameCommandLine(metadata_, packages_, programFolder_, mode_);
}

ProcessStartInfo MainWindowViewModel::BuildGameStartInfo(const std::string& executable) {
    return CommandLine().BuildGameStartInfo(executable);
}

int MainWindowViewModel::GetLatestSave() {
    return CommandLine().GetLatestSave();
}

// The members the launch sequence and the tests know by name, handed on to the collaborators.

void MainWindowViewModel::BuildCache() {
    cachePreparation_->BuildCache();
}

void MainWindowViewModel::RebuildCache() {
    cachePreparation_->RebuildCache();
}

void MainWindowViewModel::CachePrep(bool verify, const std::string& cacheFolder) {
    cachePreparation_->CachePrep(verify, cacheFolder);
}

PackageStatus MainWindowViewModel::CacheStatus() const {
    return cachePreparation_ ? cachePreparation_->CacheStatus() : PackageStatus::UpToDate;
}

std::vector<FileCheckStatus> MainWindowViewModel::CheckFileIntegrity(
    const SharedList<TesselManifest::FileEntry>& list, std::stop_token token) {
    return integrityChecks_.CheckFileIntegrity(list, std::move(token));
}

std::vector<FileCheckStatus> MainWindowViewModel::CheckFileIntegrity(const FileCatalog& catalog,
                                                                     const std::string& baseFolder,
                                                                     std::stop_token token) {
    return integrityChecks_.CheckFileIntegrity(catalog, baseFolder, std::move(token));
}

FileCheckStatus MainWindowViewModel::ReduceStatus(const std::vector<FileCheckStatus>& statuses) {
    return IntegrityChecks::ReduceStatus(statuses);
}

FileCheckStatus MainWindowViewModel::CheckGameFiles(const SharedList<TesselManifest::FileEntry>& list) {
    return integrityChecks_.CheckGameFiles(list);
}

std::string MainWindowViewModel::CatalogPath(const std::string& cacheFolder) {
    return PathRules::Join(cacheFolder, LauncherFiles::GameDataFolder, LauncherFiles::Catalog);
}

FileCheckStatus MainWindowViewModel::CheckCacheIntegrity(const std::string& cacheFolder) {
    // The catalog is one of the files the installed list vouches for: without it the cache is incomplete,
    // and a rebuild mends it.
    const std::string catalogPath = CatalogPath(cacheFolder);
    if (!Platform::FileExists(catalogPath)) {
        return FileCheckStatus::Missing;
    }
    // Stored before it is checked, so a catalog without entries or without a list is kept as well.
    auto catalog = catalogKeys_->Load(catalogPath);
    cacheCatalog_ = catalog;
    return integrityChecks_.CheckCache(*catalog, cacheFolder);
}

void MainWindowViewModel::LaunchWatcher(const std::string& cacheFolder) {
    if (!cacheCatalog_) {
        cacheCatalog_ = catalogKeys_->Load(CatalogPath(cacheFolder));
    }
    tamperGuard_.Watch(cacheFolder, cacheCatalog_);
}

void MainWindowViewModel::OnChanged(const Platform::ChangeReport& change) {
    tamperGuard_.OnChanged(change, cacheCatalog_.get());
}

// Only a file counts as a splash asset: a folder of that name is passed over, so it cannot hide the next
// choice. A file that exists but cannot be decoded is treated as absent: the launcher starts without a splash
// image, or with the packed icon, rather than failing before the window shows.
std::shared_ptr<Bitmap> MainWindowViewModel::LoadSplashImage() {
    const auto bootAssets = programFolder_ / "BootAssets";
    if (const auto webp = bootAssets / "SplashImage.webp"; Platform::FileExists(webp.string())) {
        return assets_->LoadBitmap(webp);
    }
    if (const auto png = bootAssets / "SplashImage.png"; Platform::FileExists(png.string())) {
        return assets_->LoadBitmap(png);
    }
    return nullptr;
}

std::shared_ptr<WindowIcon> MainWindowViewModel::LoadSplashIcon() {
    const auto icon = programFolder_ / "BootAssets" / "SplashIcon.ico";
    if (Platform::FileExists(icon.string())) {
        if (auto loaded = assets_->LoadIcon(icon)) {
            return loaded;
        }
    }
    return assets_->LoadDefaultIcon();
}

}  // namespace Corvane::Fenwick::ViewModels
