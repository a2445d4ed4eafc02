#pragma once

#include <functional>

namespace Corvane::Fenwick {

// Runs work on the UI thread. The launcher never posts without waiting.
class IUiDispatcher {
public:
    virtual ~IUiDispatcher() = default;

    // Runs work on the UI thread at the highest priority and returns once it has run; on the UI thread itself
    // it runs at once. A failure of work reaches the caller. Once the UI loop has shut down the request is
    // dropped and the call returns without running work.
    virtual void Invoke(std::function<void()> work) = 0;

    // True on the UI thread.
    virtual bool CheckAccess() const = 0;
};

}  // namespace Corvane::Fenwick
