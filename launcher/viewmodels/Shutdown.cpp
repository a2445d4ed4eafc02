// Ending the launcher: the error box and CloseApp.
#include "core/IApplication.h"
#include "core/IDesktopLifetime.h"
#include "core/IUiDispatcher.h"
#include "platform/NamedMutex.h"
#include "viewmodels/MainWindowViewModel.h"

namespace Corvane::Fenwick::ViewModels {

void MainWindowViewModel::CloseApp() {
    // call_once also makes a second caller wait until the first has had the shutdown run.
    std::call_once(closeOnce_, [this] {
        closing_.store(true);
        // Every end of the run passes here, save a closed window (OnClosed); a temporary cache is of no use
        // to any later run, and a full temporary disk would block every later start.
        DeleteTemporaryCache();
        if (instanceMutex_) {
            // Closing the handle ends this process's hold on the name; ownership is not released first.
            instanceMutex_->Close();
        }
        IApplication* application = IApplication::Current();
        if (application == nullptr) {
            return;
        }
        if (IDesktopLifetime* lifetime = application->DesktopLifetime()) {
            application->UiDispatcher().Invoke([lifetime] { lifetime->Shutdown(0); });
        }
    });
}

}  // namespace Corvane::Fenwick::ViewModels
