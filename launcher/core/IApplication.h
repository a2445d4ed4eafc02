// The running application object as the toolkit-free code sees it: its service container, its desktop
// lifetime and its UI dispatcher. The program's App implements it; tests put a double in its place.
#pragma once

#include <memory>

namespace Corvane::Fenwick {

class IDesktopLifetime;
class IUiDispatcher;
class ServiceContainer;

class IApplication {
public:
    virtual ~IApplication() = default;

    // The service container; null until start-up has built it.
    virtual std::shared_ptr<ServiceContainer> Services() const = 0;
    // The classic desktop lifetime; null when the application runs under another one.
    virtual IDesktopLifetime* DesktopLifetime() = 0;
    virtual IUiDispatcher& UiDispatcher() = 0;

    // The current application object; null before one is set. Set once at start-up, before other threads
    // exist; the object must outlive every thread that can read it.
    static IApplication* Current();
    static void SetCurrent(IApplication* application);
};

}  // namespace Corvane::Fenwick
