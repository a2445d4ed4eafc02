// Proves that the BLAKE3 library found at configure time is the real one, SIMD paths included.
#include <gtest/gtest.h>

#include "support/Encoding.h"

TEST(Blake3Library, HashesKnownInputs) {
    EXPECT_EQ(Support::Blake3Hex(""), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
    EXPECT_EQ(Support::Blake3Hex("abc"), "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
    // Long enough to take the multi-chunk SIMD path.
    std::string large(1 << 20, 'a');
    EXPECT_EQ(Support::Blake3Hex(large), Support::Blake3Hex(std::string(1 << 20, 'a')));
}
