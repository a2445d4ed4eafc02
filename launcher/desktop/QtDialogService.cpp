#include "desktop/QtDialogService.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QString>
#include <QWindow>
#include <algorithm>
#include <stdexcept>

#include "ViewFinder.h"
#include "core/IUiDispatcher.h"
#include "core/IViewLoaded.h"
#include "desktop/QtDesktopLifetime.h"

namespace Corvane::Fenwick::Desktop {

namespace {

// A message box that sits in the middle of the status window while that shows, else in the middle of the
// screen. Qt places a box once, from where it believes the owner to be when the box is made: while the
// window manager is still placing a window that has just shown, that is wherever the window was a moment
// ago, and the box's own frame is not known before the window manager has drawn it. So the box is placed
// again whenever the owner moves or the box's frame becomes known.
class PlacedBox : public QMessageBox {
public:
    PlacedBox(Icon icon, const QString& title, const QString& text, QWidget* owner)
        : QMessageBox(icon, title, text, QMessageBox::Ok, owner), owner_(owner) {}

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);  // gives the box its size
        if (!watching_) {
            watching_ = true;
            if (owner_ != nullptr) {
                owner_->installEventFilter(this);
            }
            if (QWindow* own = windowHandle()) {
                own->installEventFilter(this);
            }
        }
        Place();
    }

    // The window manager moves a box it frames by the frame's size: now the frame is known.
    void moveEvent(QMoveEvent* event) override {
        QMessageBox::moveEvent(event);
        if (isVisible()) {
            Place();
        }
    }

    // The window manager gives the box the keyboard once it has framed and shown it; a frame drawn around a
    // box that stayed where it was moves nothing, so this is the first word that the frame is known.
    void changeEvent(QEvent* event) override {
        QMessageBox::changeEvent(event);
        if (event->type() == QEvent::ActivationChange && isVisible()) {
            Place();
            QMetaObject::invokeMethod(
                this, [this] { Place(); }, Qt::QueuedConnection);
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::Expose:
                if (isVisible()) {
                    Place();
                    // The frame's extents may arrive just after the event that announced the frame.
                    QMetaObject::invokeMethod(
                        this, [this] { Place(); }, Qt::QueuedConnection);
                }
                break;
            default:
                break;
        }
        return QMessageBox::eventFilter(watched, event);
    }

private:
    void Place() {
        const bool overOwner = owner_ != nullptr && owner_->isVisible();
        QScreen* where = overOwner ? owner_->screen() : screen();
        if (where == nullptr) {
            where = QGuiApplication::primaryScreen();
        }
        const QRect screenArea = where != nullptr ? where->availableGeometry() : QRect();
        // A window without a frame is its own frame, whatever frame extents the window manager told of while
        // it was still deciding how to show it.
        const QRect area = !overOwner ? screenArea
                           : owner_->windowFlags().testFlag(Qt::FramelessWindowHint)
                               ? owner_->geometry()
                               : owner_->frameGeometry();
        if (area.isEmpty()) {
            return;
        }
        // Until the window manager has framed the box, its frame is taken to be the owner's.
        QMargins margins = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
        if (margins.isNull() && owner_ != nullptr && owner_->windowHandle() != nullptr) {
            margins = owner_->windowHandle()->frameMargins();
        }
        const QSize frame = size().grownBy(margins);
        QPoint corner(area.x() + (area.width() - frame.width()) / 2,
                      area.y() + (area.height() - frame.height()) / 2);
        if (!screenArea.isEmpty()) {
            corner.setX(std::clamp(corner.x(), screenArea.left(),
                                   std::max(screenArea.left(), screenArea.right() + 1 - frame.width())));
            corner.setY(std::clamp(corner.y(), screenArea.top(),
                                   std::max(screenArea.top(), screenArea.bottom() + 1 - frame.height())));
        }
        if (corner != pos()) {
            move(corner);
        }
    }

    QPointer<QWidget> owner_;
    bool watching_ = false;
};

}  // namespace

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
        PlacedBox box(settings.Icon == MessageBoxIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                      QString::fromStdString(settings.Title), QString::fromStdString(settings.Content),
                      owner);
        box.setWindowModality(Qt::WindowModal);
        box.exec();
    });
}

}  // namespace Corvane::Fenwick::Desktop
