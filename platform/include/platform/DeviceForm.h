// The shape of the machine, which lets a game pick touch- or controller-friendly controls.
#pragma once

#include <filesystem>

namespace Platform {

enum class DeviceForm : int {
    Desktop = 0,
    Tablet = 1,
    Convertible = 2,
    Detachable = 3,
    Handheld = 4,
};

// Where the firmware's (SMBIOS) chassis type is published.
inline const std::filesystem::path ChassisTypeFile = "/sys/class/dmi/id/chassis_type";

// Reads the chassis type from chassisTypeFile: 30 tablet, 31 convertible, 32 detachable, 11 hand-held. Any
// other type, and a file that is missing, unreadable or not a number, mean desktop. Never fails.
DeviceForm DetectDeviceForm(const std::filesystem::path& chassisTypeFile = ChassisTypeFile);

// The form a chassis type stands for.
DeviceForm DeviceFormFromChassisType(long chassisType);

}  // namespace Platform
