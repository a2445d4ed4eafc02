#include "support/Wait.h"

#include <future>
#include <thread>

namespace Support {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

bool DestructionWaitsForHandler(const std::function<void()>& destroy, const std::function<void()>& release) {
    constexpr auto While = 200ms;
    std::promise<void> began;
    std::promise<void> ended;
    auto hasEnded = ended.get_future();
    std::thread destroyer([&] {
        began.set_value();
        destroy();
        ended.set_value();
    });
    began.get_future().wait();
    const bool waiting = hasEnded.wait_for(While) == std::future_status::timeout;
    release();
    destroyer.join();
    return waiting;
}

}  // namespace Support
