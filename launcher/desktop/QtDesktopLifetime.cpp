#include "desktop/QtDesktopLifetime.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>

namespace Corvane::Fenwick::Desktop {

// Ends the loop once the main window has really closed (the close was not refused).
class QtDesktopLifetime::CloseWatcher : public QObject {
public:
    explicit CloseWatcher(QtDesktopLifetime& lifetime) : lifetime_(lifetime) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && watched == lifetime_.mainWindow_) {
            QTimer::singleShot(0, this, [this] {
                if (!lifetime_.shuttingDown_ && lifetime_.mainWindow_ &&
                    !lifetime_.mainWindow_->isVisible()) {
                    QCoreApplication::exit(0);
                }
            });
        }
        return false;
    }

private:
    QtDesktopLifetime& lifetime_;
};

QtDesktopLifetime::QtDesktopLifetime() : closeWatcher_(std::make_unique<CloseWatcher>(*this)) {
    // Message boxes and a hidden status window must not end the launcher; only the main window's closing
    // does.
    QApplication::setQuitOnLastWindowClosed(false);
}

QtDesktopLifetime::~QtDesktopLifetime() {
    if (mainWindow_) {
        mainWindow_->removeEventFilter(closeWatcher_.get());
    }
}

void QtDesktopLifetime::SetMainWindow(QWidget* window) {
    if (mainWindow_) {
        mainWindow_->removeEventFilter(closeWatcher_.get());
    }
    mainWindow_ = window;
    if (window) {
        window->installEventFilter(closeWatcher_.get());
    }
}

void QtDesktopLifetime::Shutdown(int exitCode) {
    shuttingDown_ = true;
    // Forced: windows are hidden without a close request that could be refused.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        window->hide();
    }
    QCoreApplication::exit(exitCode);
}

}  // namespace Corvane::Fenwick::Desktop
