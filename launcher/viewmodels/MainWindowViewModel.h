// The view model behind the status window: the window's state, which the window binds to, and the face of
// the launch sequence that it runs (LaunchSequence), whose members it hands on to.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/TesselManifest.h"
#include "core/IAssetLoader.h"
#include "core/IViewLoaded.h"
#include "core/WindowSettings.h"
#include "services/IPackageManager.h"
#include "viewmodels/FileCheckStatus.h"
#include "viewmodels/GameCommandLine.h"
#include "viewmodels/IStatusWindow.h"
#include "viewmodels/LaunchMode.h"
#include "viewmodels/LaunchSequence.h"
#include "viewmodels/TamperGuard.h"
#include "viewmodels/ViewModelBase.h"

namespace Corvane::LarkspurCommon {
class FileCatalog;
}

namespace Corvane::Fenwick {
class IMetadataHandler;
}

namespace Corvane::Fenwick::ViewModels {

class MainWindowViewModel : public ViewModelBase, public IViewLoaded, public IStatusWindow {
public:
    using TransparencyLevelList = std::shared_ptr<std::vector<WindowTransparencyLevel>>;

    // programFolder holds BootAssets; commandLine is the process's command line with the program's path
    // first.
    MainWindowViewModel(const std::shared_ptr<IAssetLoader>& assets, std::filesystem::path programFolder,
                        std::vector<std::string> commandLine);
    // Waits for the launch sequence and ends the watch over the cache.
    ~MainWindowViewModel() override = default;
    MainWindowViewModel(const MainWindowViewModel&) = delete;
    MainWindowViewModel& operator=(const MainWindowViewModel&) = delete;

    // Observable window state. Setters may be called from any thread; they notify only on a real change.
    WindowDecorations WindowDecoration() const { return windowDecoration_; }
    void SetWindowDecoration(WindowDecorations value);
    const TransparencyLevelList& TransparencyLevels() const { return transparencyLevels_; }
    void SetTransparencyLevels(TransparencyLevelList value);
    const std::string& MessageString() const { return messageString_; }
    void SetMessageString(std::string value) override;
    bool IsStatusIndeterminate() const { return isStatusIndeterminate_; }
    void SetIsStatusIndeterminate(bool value) override;
    bool IsWindowVisible() const { return isWindowVisible_; }
    void SetIsWindowVisible(bool value) override;
    const std::string& WindowTitle() const { return windowTitle_; }
    void SetWindowTitle(std::string value) override;
    bool ShowSplashImage() const { return showSplashImage_; }
    void SetShowSplashImage(bool value);
    VerticalAlignment StackVAlignment() const { return stackVAlignment_; }
    void SetStackVAlignment(VerticalAlignment value);

    // Set once by the constructor.
    const std::shared_ptr<Bitmap>& SplashImage() const { return splashImage_; }
    const std::shared_ptr<WindowIcon>& SplashIcon() const { return splashIcon_; }

    LaunchMode Mode() const { return sequence_.Mode(); }

    // Runs on the UI thread once the window has loaded: reads the launch mode, picks the window's look and
    // starts the launch sequence on a thread of its own.
    void OnViewLoaded() override;
    // The launch mode given by a command line: each argument sets it, so the last one decides.
    static LaunchMode ParseLaunchMode(const std::vector<std::string>& commandLine);

    // Waits until the launch sequence that OnViewLoaded started has ended; at once when none was started. The
    // program never waits for it; tests do.
    void WaitForSequence() { sequence_.Wait(); }

    // The launch sequence's members, as LaunchSequence describes them.
    void StartTask() { sequence_.StartTask(); }
    void CloseApp() { sequence_.CloseApp(); }
    bool IsClosing() const { return sequence_.IsClosing(); }
    // Runs on the UI thread once the UI loop has ended, whatever ended it.
    void OnClosed() { sequence_.OnClosed(); }
    // A request to end the launcher from outside (signal, on the UI thread).
    void OnTerminationRequested(int signal) { sequence_.OnTerminationRequested(signal); }

    FileCheckStatus CheckGameFiles(
        const LarkspurCommon::SharedList<LarkspurCommon::TesselManifest::FileEntry>& list) {
        return sequence_.CheckGameFiles(list);
    }
    FileCheckStatus CheckCacheIntegrity(const std::string& cacheFolder) {
        return sequence_.CheckCacheIntegrity(cacheFolder);
    }
    ProcessStartInfo BuildGameStartInfo(const std::string& executable) const {
        return sequence_.BuildGameStartInfo(executable);
    }

    const std::shared_ptr<IMetadataHandler>& Metadata() const { return sequence_.Metadata(); }
    const std::shared_ptr<IPackageManager>& Packages() const { return sequence_.Packages(); }
    const std::shared_ptr<LarkspurCommon::FileCatalog>& CacheCatalog() const {
        return sequence_.CacheCatalog();
    }
    TamperGuard& CacheWatcher() { return sequence_.CacheWatcher(); }
    bool TamperDetected() const { return sequence_.CacheWatcher().TamperDetected(); }
    const std::optional<ProcessStartInfo>& GameStartInfo() const { return sequence_.GameStartInfo(); }
    const std::filesystem::path& ProgramFolder() const { return programFolder_; }

    static const PropertyChangingEventArgs WindowDecorationChanging, TransparencyLevelsChanging,
        MessageStringChanging, IsStatusIndeterminateChanging, IsWindowVisibleChanging, WindowTitleChanging,
        ShowSplashImageChanging, StackVAlignmentChanging;
    static const PropertyChangedEventArgs WindowDecorationChanged, TransparencyLevelsChanged,
        MessageStringChanged, IsStatusIndeterminateChanged, IsWindowVisibleChanged, WindowTitleChanged,
        ShowSplashImageChanged, StackVAlignmentChanged;

private:
    std::shared_ptr<Bitmap> LoadSplashImage(IAssetLoader& assets) const;
    std::shared_ptr<WindowIcon> LoadSplashIcon(IAssetLoader& assets) const;

    const std::filesystem::path programFolder_;
    const std::vector<std::string> commandLine_;

    WindowDecorations windowDecoration_;
    TransparencyLevelList transparencyLevels_;
    std::string messageString_;
    bool isStatusIndeterminate_ = false;
    bool isWindowVisible_;
    std::string windowTitle_;
    std::shared_ptr<Bitmap> splashImage_;
    std::shared_ptr<WindowIcon> splashIcon_;
    bool showSplashImage_;
    VerticalAlignment stackVAlignment_;

    // Declared last so that it goes first: its thread and its reports set the window's state above.
    LaunchSequence sequence_{*this, programFolder_};
};

}  // namespace Corvane::Fenwick::ViewModels
