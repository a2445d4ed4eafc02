#pragma once

#include <memory>
#include <string>

namespace Corvane::Fenwick {

class ObservableObject;

enum class MessageBoxButtons { Ok };
enum class MessageBoxIcon { None, Error };

struct MessageBoxSettings {
    std::string Content;
    std::string Title;
    MessageBoxButtons Buttons = MessageBoxButtons::Ok;
    MessageBoxIcon Icon = MessageBoxIcon::Error;
};

// Shows views for view models and message boxes. Both happen on the UI thread, whichever thread asks.
class IDialogService {
public:
    virtual ~IDialogService() = default;

    // Finds the view of viewModel through the view locator, creates it, makes viewModel its data context,
    // arranges the view-loaded hook, and shows it without an owner. The first such window becomes the desktop
    // lifetime's main window. Called on the UI thread.
    virtual void Show(std::shared_ptr<ObservableObject> viewModel) = 0;

    // Shows a message box without a named owner, modal over the lifetime's main window, and returns once the
    // user has closed it. The caller's thread waits; the UI thread stays free. A failure to show the box
    // reaches the caller.
    virtual void ShowMessageBox(const MessageBoxSettings& settings) = 0;
};

}  // namespace Corvane::Fenwick
