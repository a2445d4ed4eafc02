// The classic desktop lifetime over QApplication: the loop ends with code 0 when the main window is closed,
// or with the code of a forced shutdown. Hiding a window does not end it.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

#include "core/IDesktopLifetime.h"

namespace Corvane::Fenwick::Desktop {

class QtDesktopLifetime : public IDesktopLifetime {
public:
    QtDesktopLifetime();
    ~QtDesktopLifetime() override;

    void Shutdown(int exitCode) override;

    // The window whose closing ends the lifetime; the first window shown without an owner.
    QWidget* MainWindow() const { return mainWindow_; }
    void SetMainWindow(QWidget* window);

private:
    class CloseWatcher;
    QPointer<QWidget> mainWindow_;
    std::unique_ptr<CloseWatcher> closeWatcher_;
    bool shuttingDown_ = false;
};

}  // namespace Corvane::Fenwick::Desktop
