// The application object: Qt's application with the launcher's service container, desktop lifetime and UI
// dispatcher, which the toolkit-free code reaches through IApplication.
#pragma once

#include <QApplication>
#include <QSocketNotifier>

#include <memory>
#include <string>
#include <vector>

#include "ViewFinder.h"
#include "core/IApplication.h"
#include "desktop/QtDesktopLifetime.h"
#include "desktop/QtUiDispatcher.h"
#include "desktop/ToolkitTranslations.h"

namespace Corvane::Fenwick {

class ConfigurationKeyHeadStart;

namespace ViewModels {
class MainWindowViewModel;
}

class App : public QApplication, public IApplication {
public:
    // commandLine: the process's command line as it was given, before Qt took out the options it knows.
    // configurationKey: the derivation of the configuration's key started before Qt, if any.
    App(int& argc, char** argv, std::vector<std::string> commandLine,
        std::shared_ptr<ConfigurationKeyHeadStart> configurationKey = nullptr);
    ~App() override;

    // Registers the services, creates the view model and shows its window. Called once, before the loop runs.
    void OnFrameworkInitializationCompleted();
    // Runs the UI loop until the lifetime ends; returns its exit code.
    int Run();

    std::shared_ptr<ServiceContainer> Services() const override { return services_; }
    IDesktopLifetime* DesktopLifetime() override { return &lifetime_; }
    IUiDispatcher& UiDispatcher() override { return dispatcher_; }

    const ViewFinder& ViewLocator() const { return viewLocator_; }
    const std::shared_ptr<ViewModels::MainWindowViewModel>& ViewModel() const { return viewModel_; }

private:
    std::vector<std::string> commandLine_;
    std::shared_ptr<ConfigurationKeyHeadStart> configurationKey_;
    std::unique_ptr<Desktop::ToolkitTranslations> toolkitTranslations_;
    ViewFinder viewLocator_;
    Desktop::QtUiDispatcher dispatcher_;
    Desktop::QtDesktopLifetime lifetime_;
    std::shared_ptr<ServiceContainer> services_;
    std::shared_ptr<ViewModels::MainWindowViewModel> viewModel_;
    std::unique_ptr<QSocketNotifier> terminationRequests_;
};

}  // namespace Corvane::Fenwick
