#pragma once

namespace Corvane::Fenwick {

// Implemented by a view model that wants to hear when its view has loaded; the dialog service calls it on
// the UI thread.
class IViewLoaded {
public:
    virtual ~IViewLoaded() = default;
    virtual void OnViewLoaded() = 0;
};

}  // namespace Corvane::Fenwick
