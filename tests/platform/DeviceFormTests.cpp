#include <gtest/gtest.h>

#include "platform/DeviceForm.h"
#include "support/Scratch.h"

using Platform::DeviceForm;

namespace {

TEST(DeviceForm, FromTheChassisTypeFile) {
    Support::ScratchFolder scratch;
    struct Case {
        std::string content;
        int expected;  // the launcher's device form code
    };
    const std::vector<Case> cases = {
        {"30\n", 1},      // tablet
        {"31\n", 2},      // convertible
        {"32\n", 3},      // detachable
        {"11\n", 4},      // hand-held
        {"30", 1},        // no line end
        {"3\n", 0},       // desktop
        {"9\n", 0},       // laptop
        {"10\n", 0},      // notebook
        {"35\n", 0},      // mini PC
        {"1\n", 0},       // other
        {"", 0},          // empty
        {"\n", 0},        //
        {"thirty\n", 0},  //
        {"30x\n", 0},     // trailing rubbish
        {"-30\n", 0},     //
        {"3 0\n", 0},     //
        {"99999999999999999999\n", 0},
    };
    for (const auto& [content, expected] : cases) {
        SCOPED_TRACE(content);
        const auto file = scratch / "chassis_type";
        Support::WriteFile(file, content);
        EXPECT_EQ(static_cast<int>(Platform::DetectDeviceForm(file)), expected);
    }
}

TEST(DeviceForm, UnreadableMeansDesktop) {
    Support::ScratchFolder scratch;
    EXPECT_EQ(Platform::DetectDeviceForm(scratch / "missing"), DeviceForm::Desktop);
    EXPECT_EQ(Platform::DetectDeviceForm(scratch.Path()), DeviceForm::Desktop);  // a folder
    // The machine's own file, whatever it holds or whether it exists, gives an answer without failing.
    const int code = static_cast<int>(Platform::DetectDeviceForm());
    EXPECT_GE(code, 0);
    EXPECT_LE(code, 4);
}

}  // namespace
