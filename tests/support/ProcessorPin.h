// Narrows the calling thread's CPU set to a given number of its processors while in scope, as `taskset`
// would; programs the thread starts inherit the narrowed set.
#pragma once

#include <sched.h>

namespace Support {

class ProcessorPin {
public:
    // Keeps the first `count` processors of the thread's current set (all of them when it has fewer).
    explicit ProcessorPin(int count);
    ~ProcessorPin();
    ProcessorPin(const ProcessorPin&) = delete;
    ProcessorPin& operator=(const ProcessorPin&) = delete;

private:
    cpu_set_t saved_{};
};

}  // namespace Support
