/*
 * Polling waits: WaitUntil checks a condition every 2 ms until a steady-clock deadline,
 * WaitUntilAsleep uses it to read a thread's scheduler state from /proc, and
 * DestructionWaitsForHandler combines both to learn whether a destroy call blocks.
 */
#include "support/Wait.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <string>
#include <thread>

namespace Support {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // The condition is checked before the deadline, so a condition that already holds returns
        // true even with a zero timeout.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

int ThisThreadId() {
    return static_cast<int>(::gettid());
}

bool WaitUntilAsleep(int thread, std::chrono::milliseconds timeout) {
    const auto stat = "/proc/self/task/" + std::to_string(thread) + "/stat";
    return WaitUntil(
        [&] {
            std::ifstream in(stat);
            std::string line;
            if (!std::getline(in, line)) {
                return true;  // ended
            }
            // "id (name) state ...": the name may hold spaces and parentheses of its own.
            const auto close = line.rfind(')');
            // The state letter sits two characters past the last ')', after its space.
            if (close == std::string::npos || close + 2 >= line.size()) {
                return false;
            }
            const char state = line[close + 2];
            // S is a sleep in the kernel; Z and X mean the thread has ended. Any other state, D
            // among them, keeps the wait going.
            return state == 'S' || state == 'Z' || state == 'X';
        },
        timeout);
}

bool DestructionWaitsForHandler(const std::function<void()>& destroy, const std::function<void()>& release) {
    std::promise<int> began;
    std::atomic<bool> ended{false};
    std::thread destroyer([&] {
        // The id is sent before destroy runs, so the waiter watches the thread that runs it.
        began.set_value(ThisThreadId());
        destroy();
        ended = true;
    });
    const bool asleep = WaitUntilAsleep(began.get_future().get());
    // An ended thread also counts as asleep, so ended tells a destroy that returned apart from one
    // still waiting.
    const bool waiting = asleep && !ended.load();
    // Release runs in every case, so the handler ends and the join returns.
    release();
    destroyer.join();
    return waiting;
}

}  // namespace Support
