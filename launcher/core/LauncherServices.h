// The launcher's own singletons, registered in the order start-up makes them: the metadata handler as an
// instance, the disk check and the package manager by factories. The program adds the dialog service.
#pragma once

#include <memory>

#include "core/ServiceContainer.h"

namespace Corvane::Fenwick {

class ConfigurationKeyHeadStart;

// configurationKey, when given, is the derivation of the configuration's key that the program started
// before the window system; the metadata handler's load takes it.
void AddLauncherServices(ServiceCollection& services,
                         std::shared_ptr<ConfigurationKeyHeadStart> configurationKey = nullptr);

}  // namespace Corvane::Fenwick
