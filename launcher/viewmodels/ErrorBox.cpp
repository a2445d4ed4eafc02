/*
 * Shows a failure text in a message box with the launcher's error title, one OK button and the
 * error icon.
 */
#include "viewmodels/ErrorBox.h"

#include "core/IDialogService.h"
#include "properties/AppResources.h"

namespace Corvane::Fenwick::ViewModels {

void ShowErrorBox(IDialogService& dialogs, const std::string& text) {
    dialogs.ShowMessageBox(
        {text, Properties::AppResources::ErrorTitleString(), MessageBoxButtons::Ok, MessageBoxIcon::Error});
}

}  // namespace Corvane::Fenwick::ViewModels
