// A few threads that run tasks in the order they were given, for work that overlaps the reading of a
// package: writing small files during an extraction or an update. Stopping drops the tasks that have not
// begun, so a failed or cancelled install does not wait for writes whose files will never be named.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace Tessel::Package::Core::Detail {

class WorkerPool {
public:
    explicit WorkerPool(std::size_t threads) {
        for (std::size_t i = 0; i < threads; ++i) {
            threads_.emplace_back([this](const std::stop_token& stop) { Run(stop); });
        }
    }
    // Tasks still queued are dropped; a task that runs is finished first.
    ~WorkerPool() {
        for (auto& thread : threads_) {
            thread.request_stop();
        }
        ready_.notify_all();
        DropQueued();
        threads_.clear();
    }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void Submit(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        ready_.notify_one();
    }

    // Drops the tasks that have not begun and waits for those that run; the pool takes tasks again after.
    // What the dropped tasks hold (a file's data) goes at once, not only once the running ones have ended.
    void DropQueued() {
        std::deque<std::function<void()>> dropped;
        std::unique_lock lock(mutex_);
        dropped.swap(tasks_);
        lock.unlock();
        dropped.clear();  // outside the lock: a task's captures may take locks of their own as they go
        lock.lock();
        idle_.wait(lock, [this] { return running_ == 0; });
    }

private:
    void Run(const std::stop_token& stop) {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, stop, [this] { return !tasks_.empty(); });
                if (stop.stop_requested()) {
                    return;
                }
                task = std::move(tasks_.front());
                tasks_.pop_front();
                ++running_;
            }
            task();
            task = nullptr;
            std::lock_guard lock(mutex_);
            if (--running_ == 0) {
                idle_.notify_all();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> tasks_;
    std::size_t running_ = 0;
    std::vector<std::jthread> threads_;  // last, so that they stop before what they use goes
};

}  // namespace Tessel::Package::Core::Detail
