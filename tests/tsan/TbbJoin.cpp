// Linked into every test program of the thread sanitizer's build: it shows the sanitizer the join at the end
// of a oneTBB parallel algorithm.
//
// oneTBB comes from the system, built without the sanitizer. Its workers release the algorithm's wait context
// from our inlined, instrumented header code, but the caller waits for that count to reach zero inside the
// library, where the sanitizer sees no acquire. Everything the workers read then looks unordered with what
// the caller does next (freeing the entries it handed out, reusing its stack), and every parallel_for reports
// a race that cannot happen. This definition takes the caller's calls in place of the library's, lets the
// library wait, and then acquires what the workers released on the wait context.
#include <dlfcn.h>
#include <oneapi/tbb/detail/_task.h>
#include <sanitizer/tsan_interface.h>

#include <cstddef>
#include <cstdlib>

namespace tbb::detail::r1 {

void execute_and_wait(d1::task& task, d1::task_group_context& taskContext, d1::wait_context& waitContext,
                      d1::task_group_context& waitGroupContext) {
    using Function = void (*)(d1::task&, d1::task_group_context&, d1::wait_context&, d1::task_group_context&);
    static const auto library = reinterpret_cast<Function>(
        ::dlsym(RTLD_NEXT,
                "_ZN3tbb6detail2r116execute_and_waitERNS0_2d14taskERNS2_18task_group_contextERNS2_12wait_"
                "contextES6_"));
    if (library == nullptr) {
        std::abort();
    }
    // The count's place within the context is the library's own; every word of it is acquired.
    const auto acquire = [&waitContext] {
        auto* const bytes = reinterpret_cast<char*>(&waitContext);
        for (std::size_t offset = 0; offset < sizeof waitContext; offset += sizeof(std::uint64_t)) {
            __tsan_acquire(bytes + offset);
        }
    };
    try {
        library(task, taskContext, waitContext, waitGroupContext);
    } catch (...) {
        acquire();
        throw;
    }
    acquire();
}

}  // namespace tbb::detail::r1
