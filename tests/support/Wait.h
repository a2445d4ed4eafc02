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

// The kernel's id of the calling thread, for WaitUntilAsleep on another.
int ThisThreadId();

// Polls until the thread with that id of this process sleeps in the kernel (waits for a lock, a condition,
// a pipe) or has ended; false when neither happened before the timeout. A thread that comes to a wait
// announces it by no event of its own: this is how a test knows it got there, however busy the machine.
bool WaitUntilAsleep(int thread, std::chrono::milliseconds timeout = EventTimeout);

// Runs destroy on a thread of its own while a handler of the object it destroys is held running, and tells
// whether the destruction was still waiting once that thread had come to a wait; then runs release, which
// lets the handler end, and waits for the destruction. A destructor that does not wait for its handler has
// returned by then.
bool DestructionWaitsForHandler(const std::function<void()>& destroy, const std::function<void()>& release);

}  // namespace Support
