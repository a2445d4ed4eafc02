// The launcher's error box: the one way every part of the launch shows a failure to the player.
#pragma once

#include <string>

namespace Corvane::Fenwick {
class IDialogService;
}

namespace Corvane::Fenwick::ViewModels {

// Shows text under the title ErrorTitleString with one OK button and the error icon; returns once the player
// has closed it.
void ShowErrorBox(IDialogService& dialogs, const std::string& text);

}  // namespace Corvane::Fenwick::ViewModels
