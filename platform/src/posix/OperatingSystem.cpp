/*
 * POSIX answers: never a packaged application, and Windows build number 0.
 */
#include "platform/OperatingSystem.h"

namespace Platform {

bool IsPackagedApplication() {
    return false;
}

int WindowsBuildNumber() {
    return 0;
}

}  // namespace Platform
