// Which operating system the program was built for, and the questions about the running process that only
// some systems can answer.
#pragma once

namespace Platform {

enum class OperatingSystemFamily { Windows, Linux, MacOS, Other };

constexpr OperatingSystemFamily CurrentOperatingSystem() {
#if defined(_WIN32)
    return OperatingSystemFamily::Windows;
#elif defined(__linux__)
    return OperatingSystemFamily::Linux;
#elif defined(__APPLE__)
    return OperatingSystemFamily::MacOS;
#else
    return OperatingSystemFamily::Other;
#endif
}

constexpr bool IsWindows() {
    return CurrentOperatingSystem() == OperatingSystemFamily::Windows;
}
constexpr bool IsLinux() {
    return CurrentOperatingSystem() == OperatingSystemFamily::Linux;
}

// Whether the process runs with an application-package identity. Linux has no such identity: always false.
bool IsPackagedApplication();

// The build number of the running Windows; 0 on every other system.
int WindowsBuildNumber();

}  // namespace Platform
