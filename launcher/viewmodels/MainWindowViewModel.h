// The view model behind the status window. One class whose members are defined in several files, one per
// concern: the window state and splash assets (MainWindowViewModel.cpp), the launch sequence
// (LaunchSequence.cpp), the cache preparation (CachePreparation.cpp), the integrity checks and cache watcher
// (IntegrityChecks.cpp), the game's command line and newest save (GameCommandLine.cpp), and shutdown
// (Shutdown.cpp).
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/IAssetLoader.h"
#include "core/IDialogService.h"
#include "core/IViewLoaded.h"
#include "core/WindowSettings.h"
#include "viewmodels/LaunchMode.h"
#include "viewmodels/ViewModelBase.h"

namespace Corvane::Fenwick::ViewModels {

class MainWindowViewModel : public ViewModelBase, public IViewLoaded {
public:
    using TransparencyLevelList = std::shared_ptr<std::vector<WindowTransparencyLevel>>;

    // programFolder holds BootAssets; commandLine is the process's command line with the program's path
    // first.
    MainWindowViewModel(std::shared_ptr<IAssetLoader> assets, std::filesystem::path programFolder,
                        std::vector<std::string> commandLine);
    ~MainWindowViewModel() override;

    // Observable window state. Setters may be called from any thread; they notify only on a real change.
    WindowDecorations WindowDecoration() const { return windowDecoration_; }
    void SetWindowDecoration(WindowDecorations value);
    const TransparencyLevelList& TransparencyLevels() const { return transparencyLevels_; }
    void SetTransparencyLevels(TransparencyLevelList value);
    const std::string& MessageString() const { return messageString_; }
    void SetMessageString(std::string value);
    bool IsStatusIndeterminate() const { return isStatusIndeterminate_; }
    void SetIsStatusIndeterminate(bool value);
    bool IsWindowVisible() const { return isWindowVisible_; }
    void SetIsWindowVisible(bool value);
    const std::string& WindowTitle() const { return windowTitle_; }
    void SetWindowTitle(std::string value);
    bool ShowSplashImage() const { return showSplashImage_; }
    void SetShowSplashImage(bool value);
    VerticalAlignment StackVAlignment() const { return stackVAlignment_; }
    void SetStackVAlignment(VerticalAlignment value);

    // Set once by the constructor.
    const std::shared_ptr<Bitmap>& SplashImage() const { return splashImage_; }
    const std::shared_ptr<WindowIcon>& SplashIcon() const { return splashIcon_; }

    LaunchMode Mode() const { return mode_; }

    // Runs on the UI thread once the window has loaded: reads the launch mode, picks the window's look and
    // starts the launch sequence on a thread of its own.
    void OnViewLoaded() override;

    // The launch sequence; OnViewLoaded runs it on a thread of its own. Blocks until the sequence ends: with
    // a running game, or after CloseApp.
    void StartTask();

    // The launch mode given by a command line: each argument sets it, so the last one decides.
    static LaunchMode ParseLaunchMode(const std::vector<std::string>& commandLine);

    // Closes the single-instance mutex's handle and has the UI thread shut the launcher down with exit code
    // 0, returning once that has run. Later calls do nothing.
    void CloseApp();
    // True once CloseApp has been called.
    bool IsClosing() const { return closing_.load(); }

    static const PropertyChangingEventArgs WindowDecorationChanging, TransparencyLevelsChanging,
        MessageStringChanging, IsStatusIndeterminateChanging, IsWindowVisibleChanging, WindowTitleChanging,
        ShowSplashImageChanging, StackVAlignmentChanging;
    static const PropertyChangedEventArgs WindowDecorationChanged, TransparencyLevelsChanged,
        MessageStringChanged, IsStatusIndeterminateChanged, IsWindowVisibleChanged, WindowTitleChanged,
        ShowSplashImageChanged, StackVAlignmentChanged;

private:
    std::shared_ptr<Bitmap> LoadSplashImage();

    // Steps of StartTask from the configuration on; every failure escapes to StartTask's handler.
    void RunSequence(IDialogService& dialogs);
    // The error box: text under the title ErrorTitleString, one OK button, the error icon; returns when
    // closed.
    static void ShowErrorBox(IDialogService& dialogs, const std::string& text);
    static void ReportError(const std::exception& error);

    std::shared_ptr<WindowIcon> LoadSplashIcon();

    std::shared_ptr<IAssetLoader> assets_;
    std::filesystem::path programFolder_;
    std::vector<std::string> commandLine_;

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

    LaunchMode mode_ = LaunchMode::Normal;

    std::once_flag closeOnce_;
    std::atomic<bool> closing_{false};
    // The launch sequence's thread; joined when the view model goes, so it never outlives the object.
    std::thread sequence_;
};

}  // namespace Corvane::Fenwick::ViewModels
