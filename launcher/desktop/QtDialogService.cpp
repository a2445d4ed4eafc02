#include "desktop/QtDialogService.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QString>
#include <stdexcept>

#include "ViewFinder.h"
#include "core/IUiDispatcher.h"
#include "core/IViewLoaded.h"
#include "desktop/QtDesktopLifetime.h"

namespace Corvane::Fenwick::Desktop {

QtDialogService::QtDialogService(const ViewFinder& viewLocator, IUiDispatcher& dispatcher,
                                 QtDesktopLifetime& lifetime)
    : viewLocator_(viewLocator), dispatcher_(dispatcher), lifetime_(lifetime) {}

QtDialogService::~QtDialogService() {
    delete hiddenOwner_.data();
}

void QtDialogService::Show(std::shared_ptr<ObservableObject> viewModel) {
    dispatcher_.Invoke([&] {
        QWidget* view = viewLocator_.Create(viewModel);
        if (view == nullptr) {
            throw std::invalid_argument("no view is registered for this view model");
        }
        if (lifetime_.MainWindow() == nullptr) {
            lifetime_.SetMainWindow(view);
        }
        view->show();
        // "Loaded": after the window has been shown and laid out, from the event loop.
        if (auto loaded = std::dynamic_pointer_cast<IViewLoaded>(viewModel)) {
            QMetaObject::invokeMethod(
                view, [loaded] { loaded->OnViewLoaded(); }, Qt::QueuedConnection);
        }
    });
}

void QtDialogService::ShowMessageBox(const MessageBoxSettings& settings) {
    dispatcher_.Invoke([&] {
        QWidget* owner = lifetime_.MainWindow();
        if (owner == nullptr) {
            if (!hiddenOwner_) {
                hiddenOwner_ = new QWidget();
            }
            owner = hiddenOwner_;
        }
        QMessageBox box(settings.Icon == MessageBoxIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                        QString::fromStdString(settings.Title), QString::fromStdString(settings.Content),
                        QMessageBox::Ok, owner);
        box.setWindowModality(Qt::WindowModal);
        box.exec();
    });
}

}  // namespace Corvane::Fenwick::Desktop
