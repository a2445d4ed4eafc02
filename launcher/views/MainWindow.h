// The status window: an optional splash image with one line of status text and a progress bar over its lower
// edge. It only reflects its view model: one-way bindings carry each property change to the UI thread, and a
// change of IsWindowVisible shows or hides the window while the changing thread waits.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <memory>
#include <vector>

#include "core/ObservableObject.h"

class QGridLayout;
class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace Corvane::Fenwick::ViewModels {
class MainWindowViewModel;
}

namespace Corvane::Fenwick::Views {

class MainWindow : public QWidget {
public:
    MainWindow();
    ~MainWindow() override;

    // The data context; only the dialog service sets it, once. Anything but a MainWindowViewModel is a type
    // error (std::bad_cast); null leaves the window without a view model.
    void SetDataContext(std::shared_ptr<ObservableObject> dataContext);
    const std::shared_ptr<ViewModels::MainWindowViewModel>& ViewModel() const { return viewModel_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // One bound property: the view model's notification of it, and how the window takes up its new value.
    struct Binding {
        const PropertyChangedEventArgs* Property;
        void (*Apply)(MainWindow& window, const ViewModels::MainWindowViewModel& viewModel);
    };
    static const std::vector<Binding>& Bindings();

    void AttachViewModel(std::shared_ptr<ObservableObject> dataContext);
    // Stops both subscriptions to the current view model, if any; never throws, so the destructor can.
    void Unsubscribe();
    void ViewModelPropertyChanged(ObservableObject& sender, const PropertyChangedEventArgs& args);
    // The bindings: read the property at once on the notifying thread, apply it on the UI thread.
    void BindingPropertyChanged(const PropertyChangedEventArgs& args);
    void ApplyAll();
    void OnUiThread(std::function<void()> apply);
    // Sizes the window to its content, never beyond the available area of its screen, and keeps a shown
    // window inside that area.
    void FitToContent();
    // The available area of the screen the window is on: the screen less panels and docks.
    QRect AvailableArea() const;
    // The largest size the window itself may take there.
    QSize Room() const;
    // The splash at its own size, or, where it does not fit in room, scaled down into it.
    void ShowSplashIn(const QSize& room);
    void KeepInside(const QRect& area);

    std::shared_ptr<ViewModels::MainWindowViewModel> viewModel_;
    ObservableObject::Subscription visibilitySubscription_ = 0;
    ObservableObject::Subscription bindingSubscription_ = 0;
    bool centred_ = false;
    QImage splash_;
    QSize splashRoom_;  // the room the shown splash was made for

    QGridLayout* overlay_;
    QLabel* image_;
    QWidget* stack_;
    QLabel* text_;
    QProgressBar* progress_;
};

}  // namespace Corvane::Fenwick::Views
