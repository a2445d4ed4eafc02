/*
 * The constructor saves the thread's CPU set before narrowing it, so the destructor can put it
 * back; pid 0 in both calls names the calling thread.
 */
#include "support/ProcessorPin.h"

#include <stdexcept>

namespace Support {

ProcessorPin::ProcessorPin(int count) {
    if (::sched_getaffinity(0, sizeof saved_, &saved_) != 0) {
        throw std::runtime_error("cannot read the thread's CPU set");
    }
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    // Keeps the lowest-numbered processors of the set: a set {2, 5, 7} with count 2 becomes {2,
    // 5}; a count of zero or less leaves it empty, which sched_setaffinity rejects, so the
    // constructor throws.
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < count; ++cpu) {
        if (CPU_ISSET(cpu, &saved_)) {
            CPU_SET(cpu, &narrowed);
            ++kept;
        }
    }
    if (::sched_setaffinity(0, sizeof narrowed, &narrowed) != 0) {
        throw std::runtime_error("cannot narrow the thread's CPU set");
    }
}

ProcessorPin::~ProcessorPin() {
    ::sched_setaffinity(0, sizeof saved_, &saved_);
}

}  // namespace Support
