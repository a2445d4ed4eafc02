#pragma once

#include <memory>

#include "core/IApplication.h"
#include "core/ServiceContainer.h"

namespace Corvane::Fenwick {

// Finds a service in the current application's container. No application, no container yet, or no
// registration for Interface: ServiceMissingError ("Service missing").
template <class Interface>
std::shared_ptr<Interface> GetService() {
    IApplication* application = IApplication::Current();
    if (application == nullptr) {
        throw ServiceMissingError();
    }
    auto services = application->Services();
    if (!services) {
        throw ServiceMissingError();
    }
    return services->GetRequiredService<Interface>();
}

}  // namespace Corvane::Fenwick
