// What the launch sequence shows in the status window while it works. Each setter may be called from any
// thread.
#pragma once

#include <string>

namespace Corvane::Fenwick::ViewModels {

class IStatusWindow {
public:
    virtual ~IStatusWindow() = default;
    virtual void SetMessageString(std::string value) = 0;
    virtual void SetIsStatusIndeterminate(bool value) = 0;
    virtual void SetWindowTitle(std::string value) = 0;
    virtual void SetIsWindowVisible(bool value) = 0;
};

}  // namespace Corvane::Fenwick::ViewModels
