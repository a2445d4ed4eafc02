// The launch sequence: from the loaded window to a running game or through a maintenance mode to shutdown,
// and the end of the launcher when the game exits.
#include <filesystem>
#include <iostream>

#include "core/ErrorText.h"
#include "core/IDialogService.h"
#include "core/ServiceLookup.h"
#include "strings/AppResources.h"
#include "viewmodels/MainWindowViewModel.h"

namespace Corvane::Fenwick::ViewModels {

using Properties::AppResources;

LaunchMode MainWindowViewModel::ParseLaunchMode(const std::vector<std::string>& commandLine) {
    LaunchMode mode = LaunchMode::Normal;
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
    mode_ = ParseLaunchMode(commandLine_);
    if (SplashImage()) {
        SetWindowDecoration(WindowDecorations::None);
        SetTransparencyLevels(std::make_shared<std::vector<WindowTransparencyLevel>>(
            std::vector{WindowTransparencyLevel::None}));
    } else {
        SetShowSplashImage(false);
        SetStackVAlignment(VerticalAlignment::Center);
    }
    if (!sequence_.joinable()) {
        sequence_ = std::thread([this] { StartTask(); });
    }
}

void MainWindowViewModel::ShowErrorBox(IDialogService& dialogs, const std::string& text) {
    dialogs.ShowMessageBox(
        {text, AppResources::ErrorTitleString(), MessageBoxButtons::Ok, MessageBoxIcon::Error});
}

void MainWindowViewModel::ReportError(const std::exception& error) {
    std::cout << FullErrorText(error) << std::endl;
}

void MainWindowViewModel::StartTask() {
    std::shared_ptr<IDialogService> dialogs;
    try {
        // Before the error handling begins, a missing dialog service ends the sequence silently: there is
        // nothing to show the error with.
        dialogs = GetService<IDialogService>();
    } catch (const std::exception& error) {
        ReportError(error);
        return;
    }
    SetMessageString(AppResources::LoadDataString());
    SetIsStatusIndeterminate(true);
    try {
        RunSequence(*dialogs);
    } catch (const std::exception& error) {
        ReportError(error);
        try {
            ShowErrorBox(*dialogs, error.what());
        } catch (const std::exception& boxError) {
            // The last box failed too: the sequence ends with that failure and the launcher is not closed.
            ReportError(boxError);
            return;
        }
        CloseApp();
    }
}

void MainWindowViewModel::RunSequence(IDialogService& dialogs) {
    const auto configPath = programFolder_ / "GameConfig.lkcf";
    std::error_code error;
    if (!std::filesystem::is_regular_file(configPath, error)) {
        ShowErrorBox(dialogs, AppResources::ManifestMissingString());
        CloseApp();
        return;
    }
}

}  // namespace Corvane::Fenwick::ViewModels
