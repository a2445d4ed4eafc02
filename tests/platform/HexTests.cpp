/*
 * Checks that LowerHex writes each byte as two lowercase hex digits, high half first.
 */
#include "platform/Hex.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

TEST(Hex, TwoLowercaseDigitsPerByteHighHalfFirst) {
    EXPECT_EQ(Platform::LowerHex({}), "");
    const std::array<std::uint8_t, 5> bytes{0x00, 0x0f, 0xa0, 0x7e, 0xff};
    EXPECT_EQ(Platform::LowerHex(bytes), "000fa07eff");
}
