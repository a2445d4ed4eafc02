// The dialog service over Qt Widgets: views found through the view locator, and message boxes as separate
// modal windows over the desktop lifetime's main window. Everything is done on the UI thread; callers on
// other threads wait through the dispatcher.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

#include "core/IDialogService.h"

namespace Corvane::Fenwick {
class ViewFinder;
class IUiDispatcher;
}  // namespace Corvane::Fenwick

namespace Corvane::Fenwick::Desktop {

class QtDesktopLifetime;

class QtDialogService : public IDialogService {
public:
    QtDialogService(const ViewFinder& viewLocator, IUiDispatcher& dispatcher, QtDesktopLifetime& lifetime);
    ~QtDialogService() override;

    void Show(std::shared_ptr<ObservableObject> viewModel) override;
    void ShowMessageBox(const MessageBoxSettings& settings) override;

private:
    const ViewFinder& viewLocator_;
    IUiDispatcher& dispatcher_;
    QtDesktopLifetime& lifetime_;
    // Owner of boxes shown while the lifetime has no main window.
    QPointer<QWidget> hiddenOwner_;
};

}  // namespace Corvane::Fenwick::Desktop
