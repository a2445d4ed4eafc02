#include "App.h"

#include <filesystem>
#include <string>
#include <vector>

#include "core/IDialogService.h"
#include "core/LauncherServices.h"
#include "core/ServiceContainer.h"
#include "core/ServiceLookup.h"
#include "desktop/QtAssetLoader.h"
#include "desktop/QtDialogService.h"
#include "desktop/ToolkitTranslations.h"
#include "platform/KnownFolders.h"
#include "platform/TerminationRequests.h"
#include "properties/UICulture.h"
#include "viewmodels/MainWindowViewModel.h"
#include "views/MainWindow.h"

namespace Corvane::Fenwick {

using ViewModels::MainWindowViewModel;

App::App(int& argc, char** argv, std::vector<std::string> commandLine,
         std::shared_ptr<ConfigurationKeyHeadStart> configurationKey)
    : QApplication(argc, argv),
      commandLine_(std::move(commandLine)),
      configurationKey_(std::move(configurationKey)),
      dispatcher_(this) {
    // Qt's own texts, such as the error box's button, in the language of the launcher's texts.
    toolkitTranslations_ = std::make_unique<Desktop::ToolkitTranslations>(UICulture::UserDefault());
    // The look is Qt's own style with the platform's colour scheme (light or dark with the system): the
    // launcher sets no style, palette or font of its own.
    viewLocator_.Register<MainWindowViewModel, Views::MainWindow>();
    IApplication::SetCurrent(this);
}

App::~App() {
    dispatcher_.Close();
    IApplication::SetCurrent(nullptr);
}

void App::OnFrameworkInitializationCompleted() {
    ServiceCollection services;
    AddLauncherServices(services, configurationKey_);
    services.AddSingleton<IDialogService>(
        std::function<std::shared_ptr<IDialogService>(ServiceContainer&)>([this](ServiceContainer&) {
            return std::make_shared<Desktop::QtDialogService>(viewLocator_, dispatcher_, lifetime_);
        }));
    services_ = services.Build();

    viewModel_ = std::make_shared<MainWindowViewModel>(std::make_shared<Desktop::QtAssetLoader>(),
                                                       Platform::KnownFolders::System()->ProgramFolder(),
                                                       commandLine_);
    GetService<IDialogService>()->Show(viewModel_);

    // From here on a closing session, a closed terminal or Ctrl+C ends the launcher the way it ends anyway,
    // rather than on the spot.
    terminationRequests_ =
        std::make_unique<QSocketNotifier>(Platform::TerminationRequests::Descriptor(), QSocketNotifier::Read);
    QObject::connect(terminationRequests_.get(), &QSocketNotifier::activated, [this] {
        while (const int signal = Platform::TerminationRequests::Next()) {
            viewModel_->OnTerminationRequested(signal);
        }
    });
}

int App::Run() {
    const int exitCode = exec();
    // Work still waiting for the UI thread is released, so the launch sequence can end.
    dispatcher_.Close();
    if (viewModel_) {
        viewModel_->OnClosed();
    }
    return exitCode;
}

}  // namespace Corvane::Fenwick
