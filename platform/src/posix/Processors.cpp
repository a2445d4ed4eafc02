#include "platform/Processors.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace Platform {

namespace {

struct CpuSetDeleter {
    void operator()(cpu_set_t* set) const { CPU_FREE(set); }
};

}  // namespace

int UsableProcessorCount() {
    // The kernel refuses a set smaller than its own CPU mask, so grow until it fits: machines with more
    // than the fixed cpu_set_t's 1024 processors exist.
    for (int capacity = CPU_SETSIZE; capacity <= (1 << 20); capacity *= 2) {
        const std::unique_ptr<cpu_set_t, CpuSetDeleter> set(CPU_ALLOC(capacity));
        if (!set) {
            break;
        }
        const std::size_t size = CPU_ALLOC_SIZE(capacity);
        CPU_ZERO_S(size, set.get());
        if (::sched_getaffinity(0, size, set.get()) == 0) {
            return std::max(1, CPU_COUNT_S(size, set.get()));
        }
        if (errno != EINVAL) {
            break;
        }
    }
    return static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
}

}  // namespace Platform
