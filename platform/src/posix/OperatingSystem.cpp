#include "platform/OperatingSystem.h"

namespace Platform {

bool IsPackagedApplication() {
    return false;
}

}  // namespace Platform
