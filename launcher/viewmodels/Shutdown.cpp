// Ending the launcher: the error box and CloseApp.
#include "core/IApplication.h"
#include "core/IDesktopLifetime.h"
#include "core/IUiDispatcher.h"
#include "platform/NamedMutex.h"
#include "platform/Process.h"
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

void MainWindowViewModel::OnTerminationRequested(int signal) {
    std::shared_ptr<Platform::Process> game;
    {
        // Decided under the lock that the game's start takes, so a game cannot start behind this decision.
        const std::lock_guard lock(closeLock_);
        if (gameStarted_) {
            game = GameProcess();
        } else {
            closing_.store(true);
        }
    }
    if (game) {
        game->Signal(signal);
        return;
    }
    IApplication* application = IApplication::Current();
    if (application == nullptr) {
        return;
    }
    if (IDesktopLifetime* lifetime = application->DesktopLifetime()) {
        lifetime->Shutdown(128 + signal);
    }
}

}  // namespace Corvane::Fenwick::ViewModels
