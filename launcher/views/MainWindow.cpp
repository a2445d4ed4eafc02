#include "views/MainWindow.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMetaObject>
#include <QPalette>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <typeinfo>
#include <vector>

#include "core/IApplication.h"
#include "core/IUiDispatcher.h"
#include "desktop/QtAssetLoader.h"
#include "viewmodels/MainWindowViewModel.h"

namespace Corvane::Fenwick::Views {

using ViewModels::MainWindowViewModel;

namespace {

Qt::Alignment ToAlignment(VerticalAlignment alignment) {
    switch (alignment) {
        case VerticalAlignment::Top:
            return Qt::AlignTop;
        case VerticalAlignment::Center:
            return Qt::AlignVCenter;
        case VerticalAlignment::Bottom:
            return Qt::AlignBottom;
        case VerticalAlignment::Stretch:
            break;
    }
    return {};
}

Qt::WindowFlags ToWindowFlags(WindowDecorations decorations) {
    switch (decorations) {
        case WindowDecorations::None:
            return Qt::Window | Qt::FramelessWindowHint;
        case WindowDecorations::BorderOnly:
            return Qt::Window | Qt::CustomizeWindowHint;
        case WindowDecorations::Full:
            break;
    }
    return Qt::Window;
}

// Mica, acrylic and blur are effects this platform does not offer: the first level the window can have is
// taken, so those fall through to none. Only "transparent" makes the background see-through.
bool WantsTransparency(const std::vector<WindowTransparencyLevel>& levels) {
    for (auto level : levels) {
        if (level == WindowTransparencyLevel::Transparent) {
            return true;
        }
        if (level == WindowTransparencyLevel::None) {
            return false;
        }
    }
    return false;
}

}  // namespace

MainWindow::MainWindow() {
    setMinimumSize(500, 50);
    // Not resizable and sized to its content: FitToContent fixes the size whenever the content changes.
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    // The background is white at alpha 0; it shows only where the platform allows transparency.
    setAutoFillBackground(false);

    overlay_ = new QGridLayout(this);
    overlay_->setContentsMargins(0, 0, 0, 0);
    overlay_->setSpacing(0);

    image_ = new QLabel();
    image_->setScaledContents(false);
    // Drawn at its own size, in the middle of a window that the minimum width may make wider.
    image_->setAlignment(Qt::AlignCenter);
    overlay_->addWidget(image_, 0, 0);

    stack_ = new QWidget();
    auto* stackLayout = new QVBoxLayout(stack_);
    stackLayout->setContentsMargins(5, 5, 5, 5);
    stackLayout->setSpacing(5);
    text_ = new QLabel();
    progress_ = new QProgressBar();
    progress_->setTextVisible(false);
    progress_->setRange(0, 100);
    stackLayout->addWidget(text_);
    stackLayout->addWidget(progress_);
    // Added after the image, so it is drawn over it.
    overlay_->addWidget(stack_, 0, 0, ToAlignment(VerticalAlignment::Bottom));
    FitToContent();
}

MainWindow::~MainWindow() {
    Unsubscribe();
    viewModel_.reset();
}

void MainWindow::SetDataContext(std::shared_ptr<ObservableObject> dataContext) {
    AttachViewModel(std::move(dataContext));
}

void MainWindow::Unsubscribe() {
    if (viewModel_) {
        viewModel_->UnsubscribePropertyChanged(visibilitySubscription_);
        viewModel_->UnsubscribePropertyChanged(bindingSubscription_);
    }
}

void MainWindow::AttachViewModel(std::shared_ptr<ObservableObject> dataContext) {
    Unsubscribe();
    std::shared_ptr<MainWindowViewModel> viewModel;
    if (dataContext) {
        viewModel = std::dynamic_pointer_cast<MainWindowViewModel>(std::move(dataContext));
        if (!viewModel) {
            throw std::bad_cast();
        }
    }
    viewModel_ = std::move(viewModel);
    if (viewModel_) {
        visibilitySubscription_ = viewModel_->SubscribePropertyChanged(
            [this](ObservableObject& sender, const PropertyChangedEventArgs& args) {
                ViewModelPropertyChanged(sender, args);
            });
        bindingSubscription_ = viewModel_->SubscribePropertyChanged(
            [this](ObservableObject&, const PropertyChangedEventArgs& args) {
                BindingPropertyChanged(args);
            });
        ApplyAll();
    }
}

void MainWindow::ViewModelPropertyChanged(ObservableObject&, const PropertyChangedEventArgs& args) {
    if (args.PropertyName() != MainWindowViewModel::IsWindowVisibleChanged.PropertyName()) {
        return;
    }
    const bool visible = viewModel_->IsWindowVisible();
    IApplication* application = IApplication::Current();
    auto apply = [this, visible] { setVisible(visible); };
    if (application != nullptr) {
        application->UiDispatcher().Invoke(apply);
    } else if (QThread::currentThread() == thread()) {
        apply();
    }
}

void MainWindow::OnUiThread(std::function<void()> apply) {
    if (QThread::currentThread() == thread()) {
        apply();
    } else {
        // Queued with the window as context: dropped if the window is gone by then.
        QMetaObject::invokeMethod(this, std::move(apply), Qt::QueuedConnection);
    }
}

// The one-way bindings. Each names the view model's own notification of its property, so a property that does
// not exist fails to compile instead of never updating.
const std::vector<MainWindow::Binding>& MainWindow::Bindings() {
    using VM = MainWindowViewModel;
    static const std::vector<Binding> bindings{
        {&VM::MessageStringChanged,
         [](MainWindow& window, const VM& vm) {
             window.OnUiThread([&window, value = QString::fromStdString(vm.MessageString())] {
                 window.text_->setText(value);
                 window.FitToContent();
             });
         }},
        {&VM::IsStatusIndeterminateChanged,
         [](MainWindow& window, const VM& vm) {
             window.OnUiThread([&window, value = vm.IsStatusIndeterminate()] {
                 window.progress_->setRange(0, value ? 0 : 100);
             });
         }},
        {&VM::WindowTitleChanged,
         [](MainWindow& window, const VM& vm) {
             window.OnUiThread([&window, value = QString::fromStdString(vm.WindowTitle())] {
                 window.setWindowTitle(value);
             });
         }},
        {&VM::WindowDecorationChanged,
         [](MainWindow& window, const VM& vm) {
             window.OnUiThread([&window, value = vm.WindowDecoration()] {
                 const Qt::WindowFlags flags = ToWindowFlags(value) | Qt::MSWindowsFixedSizeDialogHint;
                 QWindow* native = window.windowHandle();
                 if (!window.isVisible() || native == nullptr) {
                     window.setWindowFlags(flags);
                     return;
                 }
                 // A shown window takes its new frame in place. setWindowFlags would hide it and show it
                 // again, and a window manager that sees the new map before the old unmap unmanages the
                 // window: it stays hidden for good.
                 window.overrideWindowFlags(flags);
                 native->setFlags(flags);
             });
         }},
        {&VM::TransparencyLevelsChanged,
         [](MainWindow& window, const VM& vm) {
             window.OnUiThread([&window, levels = vm.TransparencyLevels()] {
                 window.setAttribute(Qt::WA_TranslucentBackground, levels && WantsTransparency(*levels));
             });
         }},
        {&VM::StackVAlignmentChanged,
         [](MainWindow& window, const VM& vm) {
             window.OnUiThread([&window, value = vm.StackVAlignment()] {
                 window.overlay_->setAlignment(window.stack_, ToAlignment(value));
                 window.FitToContent();
             });
         }},
        {&VM::ShowSplashImageChanged,
         [](MainWindow& window, const VM& vm) {
             window.OnUiThread([&window, value = vm.ShowSplashImage()] {
                 window.image_->setVisible(value);
                 window.FitToContent();
             });
         }},
    };
    return bindings;
}

void MainWindow::BindingPropertyChanged(const PropertyChangedEventArgs& args) {
    for (const auto& binding : Bindings()) {
        if (args.PropertyName() == binding.Property->PropertyName()) {
            binding.Apply(*this, *viewModel_);
            return;
        }
    }
}

void MainWindow::ApplyAll() {
    for (const auto& binding : Bindings()) {
        binding.Apply(*this, *viewModel_);
    }
    // Image and icon are set once by the view model's constructor.
    auto image = std::dynamic_pointer_cast<Desktop::QtBitmap>(viewModel_->SplashImage());
    splash_ = image ? image->Image() : QImage();
    splashRoom_ = QSize();
    image_->setPixmap(QPixmap());
    if (auto icon = std::dynamic_pointer_cast<Desktop::QtWindowIcon>(viewModel_->SplashIcon())) {
        setWindowIcon(icon->Icon());
    }
    FitToContent();
}

QRect MainWindow::AvailableArea() const {
    QScreen* where = screen();
    if (where == nullptr) {
        where = QGuiApplication::primaryScreen();
    }
    return where != nullptr ? where->availableGeometry() : QRect();
}

QSize MainWindow::Room() const {
    const QRect area = AvailableArea();
    if (area.isEmpty()) {
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    // A frame, where the window has one, must fit too; it is known once the window is shown.
    const QSize frame = isVisible() ? frameGeometry().size() - size() : QSize(0, 0);
    return (area.size() - frame).expandedTo(QSize(1, 1));
}

void MainWindow::ShowSplashIn(const QSize& room) {
    if (splash_.isNull() || room == splashRoom_) {
        return;
    }
    splashRoom_ = room;
    const QSize own = splash_.deviceIndependentSize().toSize();
    if (own.width() <= room.width() && own.height() <= room.height()) {
        image_->setPixmap(QPixmap::fromImage(splash_));
        return;
    }
    // Larger than the screen can hold: drawn smaller, with its proportions, so that the status line and the
    // bar over its lower edge stay in sight. It is scaled to the screen's own pixels, so it stays sharp on a
    // scaled screen.
    const qreal ratio = devicePixelRatioF();
    const QSize shown = own.scaled(room, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    QImage scaled = splash_.scaled(shown * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    image_->setPixmap(QPixmap::fromImage(scaled));
}

void MainWindow::FitToContent() {
    const QSize room = Room();
    ShowSplashIn(room);
    overlay_->activate();
    const QSize wanted = overlay_->sizeHint().expandedTo(minimumSizeHint()).expandedTo(QSize(500, 50));
    setFixedSize(wanted.boundedTo(room));
    if (centred_) {
        KeepInside(AvailableArea());
    }
}

void MainWindow::KeepInside(const QRect& area) {
    if (area.isEmpty()) {
        return;
    }
    const QRect frame = frameGeometry();
    const int x = std::clamp(frame.x(), area.left(), std::max(area.left(), area.right() + 1 - frame.width()));
    const int y = std::clamp(frame.y(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height()));
    if (x != frame.x() || y != frame.y()) {
        move(x, y);
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    if (!centred_) {
        const QRect area = AvailableArea();
        if (!area.isEmpty()) {
            // Sized first, then centred and kept inside once: the place it had before showing is of no
            // account.
            FitToContent();
            move(area.center() - rect().center());
            KeepInside(area);
        }
        centred_ = true;
    }
    QWidget::showEvent(event);
}

}  // namespace Corvane::Fenwick::Views
