// The launcher's own singletons, registered in the order start-up makes them: the metadata handler as an
// instance, the disk check and the package manager by factories. The program adds the dialog service.
#pragma once

#include "core/ServiceContainer.h"

namespace Corvane::Fenwick {

void AddLauncherServices(ServiceCollection& services);

}  // namespace Corvane::Fenwick
