// The pool that writes small files behind the reading: once stopped, or told to drop its queue after a
// failure, it runs no task that has not begun, and waits for the one that has.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "WorkerPool.h"
#include "support/Wait.h"

using Tessel::Package::Core::Detail::WorkerPool;

namespace {

enum class Stop { Destroy, DropQueued };

// Announces that the last task holding it is gone: once the queue is dropped, or once every task ran.
struct QueueGone {
    std::promise<void> gone;
    QueueGone() = default;
    QueueGone(const QueueGone&) = delete;
    QueueGone& operator=(const QueueGone&) = delete;
    ~QueueGone() { gone.set_value(); }
};

// One task holds the pool's only thread until the ten queued behind it are gone. A pool that drops them on
// a stop lets it go at once and runs none of them; a pool that keeps them lets it go only when the wait
// gives up, and then runs them.
void StopWithQueuedTasks(Stop how) {
    std::atomic<int> ran{0};
    std::atomic<bool> runningEnded{false};
    std::promise<void> begun;
    auto queue = std::make_shared<QueueGone>();
    auto queueGone = queue->gone.get_future();
    auto pool = std::make_unique<WorkerPool>(1);
    pool->Submit([&] {
        begun.set_value();
        queueGone.wait_for(Support::EventTimeout);
        ++ran;
        runningEnded = true;
    });
    for (int i = 0; i < 10; ++i) {
        pool->Submit([&ran, queue] { ++ran; });
    }
    queue.reset();
    begun.get_future().wait();
    bool waitedForTheRunningTask = false;
    std::thread stopping([&] {
        if (how == Stop::Destroy) {
            pool.reset();
        } else {
            pool->DropQueued();
        }
        waitedForTheRunningTask = runningEnded.load();
    });
    stopping.join();
    EXPECT_TRUE(waitedForTheRunningTask) << "returned before the running task ended";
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
    EXPECT_EQ(ran.get_future().wait_for(Support::EventTimeout), std::future_status::ready);
}
