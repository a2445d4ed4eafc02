/*
 * Checks that the usable processor count follows the thread's affinity set, both as inherited and
 * while a ProcessorPin narrows it.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include "platform/Processors.h"
#include "support/ProcessorPin.h"

namespace {

TEST(UsableProcessorCount, FollowsTheCpuSetNotTheMachine) {
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(Platform::UsableProcessorCount(), CPU_COUNT(&all));
    for (const int count : {1, 2}) {
        const Support::ProcessorPin pin(count);
        // min covers a set with fewer processors than asked for: pinning 2 on a 1-processor set
        // expects 1.
        EXPECT_EQ(Platform::UsableProcessorCount(), std::min(count, CPU_COUNT(&all))) << count;
    }
    EXPECT_EQ(Platform::UsableProcessorCount(), CPU_COUNT(&all));
}

}  // namespace
