// Linked into every test program of the thread sanitizer's build: it shows the sanitizer where oneTBB hands
// work from one thread to another.
//
// oneTBB comes from the system, built without the sanitizer, so its own hand-overs happen in code the
// sanitizer never sees. Two of them order what our code does:
// - a task arena may run the function given to execute() on one of its workers, and the workers that join the
//   arena take tasks the caller spawned; both then read what the caller wrote before the call;
// - the workers of a parallel algorithm release its wait context from our inlined, instrumented header code,
//   but the caller waits for that count inside the library, where no acquire is seen.
// Unseen, both make every read of a worker look unordered with what the caller did before the call or does
// after it (freeing what it handed out, reusing its stack): races that cannot happen. The definitions below
// take the callers' calls in place of the library's, call the library's own, and tell the sanitizer of the
// order the library keeps.
#include <dlfcn.h>
#include <oneapi/tbb/detail/_task.h>
#include <oneapi/tbb/detail/_utils.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_scheduler_observer.h>
#include <sanitizer/tsan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace {

template <typename Function>
Function Library(const char* name) {
    const auto function = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
    if (function == nullptr) {
        std::abort();
    }
    return function;
}

// The function an arena runs, wrapped so that it acquires what its caller released before handing it over,
// and releases what it did for the caller to acquire once the arena returns.
class OrderedDelegate : public tbb::detail::d1::delegate_base {
public:
    explicit OrderedDelegate(tbb::detail::d1::delegate_base& inner) : inner_(inner) {}

    bool operator()() const override {
        __tsan_acquire(const_cast<OrderedDelegate*>(this));
        try {
            const bool result = inner_();
            __tsan_release(const_cast<OrderedDelegate*>(this));
            return result;
        } catch (...) {
            __tsan_release(const_cast<OrderedDelegate*>(this));
            throw;
        }
    }

private:
    tbb::detail::d1::delegate_base& inner_;
};

// Every worker that joins an arena acquires what was released on the arena before the caller handed it work.
class JoiningWorkers : public tbb::task_scheduler_observer {
public:
    explicit JoiningWorkers(tbb::task_arena& arena) : tbb::task_scheduler_observer(arena), arena_(arena) {
        observe(true);
    }
    ~JoiningWorkers() override { observe(false); }
    JoiningWorkers(const JoiningWorkers&) = delete;
    JoiningWorkers& operator=(const JoiningWorkers&) = delete;

    void on_scheduler_entry(bool /*isWorker*/) override { __tsan_acquire(&arena_); }

private:
    tbb::task_arena& arena_;
};

std::mutex observersMutex;
std::map<const void*, std::unique_ptr<JoiningWorkers>>& Observers() {
    static auto* const observers = new std::map<const void*, std::unique_ptr<JoiningWorkers>>();
    return *observers;
}

}  // namespace

namespace tbb::detail::r1 {

// Every arena our code makes is a tbb::task_arena, which this base class is part of.
void initialize(d1::task_arena_base& arena) {
    using Function = void (*)(d1::task_arena_base&);
    static const auto library = Library<Function>("_ZN3tbb6detail2r110initializeERNS0_2d115task_arena_baseE");
    library(arena);
    auto observer = std::make_unique<JoiningWorkers>(static_cast<tbb::task_arena&>(arena));
    const std::lock_guard hold(observersMutex);
    Observers()[&arena] = std::move(observer);
}

void terminate(d1::task_arena_base& arena) {
    using Function = void (*)(d1::task_arena_base&);
    static const auto library = Library<Function>("_ZN3tbb6detail2r19terminateERNS0_2d115task_arena_baseE");
    std::unique_ptr<JoiningWorkers> observer;
    {
        const std::lock_guard hold(observersMutex);
        if (const auto found = Observers().find(&arena); found != Observers().end()) {
            observer = std::move(found->second);
            Observers().erase(found);
        }
    }
    observer.reset();
    library(arena);
}

void execute(d1::task_arena_base& arena, d1::delegate_base& delegate) {
    using Function = void (*)(d1::task_arena_base&, d1::delegate_base&);
    static const auto library =
        Library<Function>("_ZN3tbb6detail2r17executeERNS0_2d115task_arena_baseERNS2_13delegate_baseE");
    OrderedDelegate ordered(delegate);
    __tsan_release(&ordered);
    __tsan_release(&arena);
    try {
        library(arena, ordered);
    } catch (...) {
        __tsan_acquire(&ordered);
        throw;
    }
    __tsan_acquire(&ordered);
}

void execute_and_wait(d1::task& task, d1::task_group_context& taskContext, d1::wait_context& waitContext,
                      d1::task_group_context& waitGroupContext) {
    using Function = void (*)(d1::task&, d1::task_group_context&, d1::wait_context&, d1::task_group_context&);
    static const auto library = Library<Function>(
        "_ZN3tbb6detail2r116execute_and_waitERNS0_2d14taskERNS2_18task_group_contextERNS2_"
        "12wait_contextES6_");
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
