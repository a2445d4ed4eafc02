/*
 * Holds the status window's state and starts the launch sequence. The constructor sets the opening
 * look and loads the splash image and icon from the program's boot assets folder. Each setter
 * passes its field and a matching pair of shared argument objects to SetProperty. Once the view
 * has loaded, OnViewLoaded picks a frameless or a centred layout, depending on whether a splash
 * image was found, and then starts the sequence in the mode read from the command line.
 */
#include "viewmodels/MainWindowViewModel.h"

#include "platform/Paths.h"
#include "properties/AppResources.h"
#include "services/LauncherFiles.h"

namespace Corvane::Fenwick::ViewModels {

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

MainWindowViewModel::MainWindowViewModel(const std::shared_ptr<IAssetLoader>& assets,
                                         std::filesystem::path programFolder,
                                         std::vector<std::string> commandLine)
    : programFolder_(std::move(programFolder)), commandLine_(std::move(commandLine)) {
    // Fields are assigned directly rather than through the setters, so no change notifications are
    // raised while the object is still being built.
    windowDecoration_ = WindowDecorations::Full;
    transparencyLevels_ = std::make_shared<std::vector<WindowTransparencyLevel>>(std::vector{
        WindowTransparencyLevel::Mica, WindowTransparencyLevel::AcrylicBlur, WindowTransparencyLevel::Blur});
    messageString_ = "";
    isWindowVisible_ = true;
    windowTitle_ = AppResources::AppTitleString();
    splashImage_ = LoadSplashImage(*assets);
    splashIcon_ = LoadSplashIcon(*assets);
    showSplashImage_ = true;
    stackVAlignment_ = VerticalAlignment::Bottom;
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

LaunchMode MainWindowViewModel::ParseLaunchMode(const std::vector<std::string>& commandLine) {
    LaunchMode mode = LaunchMode::Normal;
    // The program's own path comes first and matches no flag, so it sets Normal; a later flag
    // overrides it. For example, {"launcher", "--rebuild"} gives Rebuild, but {"launcher",
    // "--rebuild", "x"} gives Normal, because any unknown argument resets the mode.
    for (const auto& argument : commandLine) {
        if (argument == "--qload") {
            mode = LaunchMode::QuickLoad;
        } else if (argument == "--rebuild") {
            mode = LaunchMode::Rebuild;
        } else if (argument == "--prebuild") {
            mode = LaunchMode::Prebuild;
        } else if (argument == "--cleanup") {
            mode = LaunchMode::Cleanup;
        } else {
            mode = LaunchMode::Normal;
        }
    }
    return mode;
}

void MainWindowViewModel::OnViewLoaded() {
    // With a splash image, the window loses its decorations and its transparency effects so the
    // image alone forms the window. Without one, the empty image area is hidden and the status
    // stack moves to the centre.
    if (SplashImage()) {
        SetWindowDecoration(WindowDecorations::None);
        SetTransparencyLevels(std::make_shared<std::vector<WindowTransparencyLevel>>(
            std::vector{WindowTransparencyLevel::None}));
    } else {
        SetShowSplashImage(false);
        SetStackVAlignment(VerticalAlignment::Center);
    }
    // The sequence starts only after the look is set, because its thread then begins writing
    // status to this window. Begin does nothing on later calls, so a second load event cannot
    // start a second sequence.
    sequence_.Begin(ParseLaunchMode(commandLine_));
}

// Only a file counts as a splash asset: a folder of that name is passed over, so it cannot hide the next
// choice. A file that exists but cannot be decoded is treated as absent: the launcher starts without a splash
// image, or with the packed icon, rather than failing before the window shows.
std::shared_ptr<Bitmap> MainWindowViewModel::LoadSplashImage(IAssetLoader& assets) const {
    const auto bootAssets = programFolder_ / LauncherFiles::BootAssetsFolder;
    // The WebP file is preferred: when both files exist, the PNG is never read.
    if (const auto webp = bootAssets / "SplashImage.webp"; Platform::FileExists(webp.string())) {
        return assets.LoadBitmap(webp);
    }
    if (const auto png = bootAssets / "SplashImage.png"; Platform::FileExists(png.string())) {
        return assets.LoadBitmap(png);
    }
    return nullptr;
}

std::shared_ptr<WindowIcon> MainWindowViewModel::LoadSplashIcon(IAssetLoader& assets) const {
    const auto icon = programFolder_ / LauncherFiles::BootAssetsFolder / "SplashIcon.ico";
    // The packed default icon is used both when the file is absent and when the loader returns no
    // icon for it, so a splash icon is always returned.
    if (Platform::FileExists(icon.string())) {
        if (auto loaded = assets.LoadIcon(icon)) {
            return loaded;
        }
    }
    return assets.LoadDefaultIcon();
}

}  // namespace Corvane::Fenwick::ViewModels
