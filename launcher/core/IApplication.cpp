/*
 * Keeps the current application in a process-wide atomic pointer that Current reads and SetCurrent
 * replaces.
 */
#include "core/IApplication.h"

#include <atomic>

namespace Corvane::Fenwick {

namespace {
std::atomic<IApplication*> current{nullptr};
}

IApplication* IApplication::Current() {
    return current.load();
}

void IApplication::SetCurrent(IApplication* application) {
    current.store(application);
}

}  // namespace Corvane::Fenwick
