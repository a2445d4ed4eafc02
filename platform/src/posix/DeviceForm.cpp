/*
 * Works out the device form from a small text file holding a chassis type number, read through one
 * descriptor. Failing to open, read or parse the file gives Desktop, as does any number without
 * its own case.
 */
#include "platform/DeviceForm.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>

#include "platform/FileDescriptors.h"

namespace Platform {

// Only 30, 31, 32 and 11 pick another form; every other value, 0 included, is Desktop.
DeviceForm DeviceFormFromChassisType(long chassisType) {
    switch (chassisType) {
        case 30:
            return DeviceForm::Tablet;
        case 31:
            return DeviceForm::Convertible;
        case 32:
            return DeviceForm::Detachable;
        case 11:
            return DeviceForm::Handheld;
        default:
            return DeviceForm::Desktop;
    }
}

DeviceForm DetectDeviceForm(const std::filesystem::path& chassisTypeFile) {
    const UniqueFd file(::open(chassisTypeFile.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        return DeviceForm::Desktop;
    }
    char buffer[32];
    ssize_t n;
    do {
        n = ::read(file.Get(), buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        return DeviceForm::Desktop;
    }
    // The file holds a decimal number and a line end; anything else is not a chassis type.
    std::string text(buffer, static_cast<std::size_t>(n));
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.pop_back();
    }
    // At most nine digits keep the value below 10^9, so the long cannot overflow; "31\n" trims to
    // "31", giving 3*10+1 = 31, Convertible.
    if (text.empty() || text.size() > 9) {
        return DeviceForm::Desktop;
    }
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return DeviceForm::Desktop;
        }
        value = value * 10 + (c - '0');
    }
    return DeviceFormFromChassisType(value);
}

}  // namespace Platform
