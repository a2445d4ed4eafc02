// Waiting for a state that no event announces: a file a child writes, a process that ends, a window that
// shows.
#pragma once

#include <chrono>
#include <functional>

namespace Support {

using namespace std::chrono_literals;

// Generous: the machine is shared, and a wait that ends early on success costs nothing.
inline constexpr std::chrono::milliseconds EventTimeout = 20s;

// Polls condition until it holds or the timeout passes; true when it held.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = EventTimeout);

}  // namespace Support
