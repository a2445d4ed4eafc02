// The pool that writes small files behind the reading: once stopped, or told to drop its queue after a
// failure, it runs no task that has not begun, and waits for the one that has.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include "WorkerPool.h"

using Tessel::Package::Core::Detail::WorkerPool;

namespace {

enum class Stop { Destroy, DropQueued };

// One task holds the pool's only thread until released; ten more wait behind it.
void StopWithQueuedTasks(Stop how) {
    std::atomic<int> ran{0};
    std::promise<void> begun;
    std::promise<void> release;
    auto pool = std::make_unique<WorkerPool>(1);
    pool->Submit([&, released = release.get_future().share()] {
        begun.set_value();
        released.wait();
        ++ran;
    });
    for (int i = 0; i < 10; ++i) {
        pool->Submit([&] { ++ran; });
    }
    begun.get_future().wait();
    auto stopped = std::async(std::launch::async, [&] {
        if (how == Stop::Destroy) {
            pool.reset();
        } else {
            pool->DropQueued();
        }
    });
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "returned before the running task ended";
    release.set_value();
    stopped.get();
    EXPECT_EQ(ran, 1);
}

}  // namespace

TEST(WorkerPool, DestroyingRunsNoQueuedTask) {
    StopWithQueuedTasks(Stop::Destroy);
}

TEST(WorkerPool, DroppingTheQueueRunsNoQueuedTaskAndTheQueueTakesTasksAgain) {
    StopWithQueuedTasks(Stop::DropQueued);
    WorkerPool pool(1);
    pool.DropQueued();
    std::promise<void> ran;
    pool.Submit([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}
