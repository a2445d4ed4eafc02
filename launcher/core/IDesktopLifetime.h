#pragma once

namespace Corvane::Fenwick {

// The classic desktop lifetime: it runs the UI loop until it ends, with exit code 0 when its last window
// closes or with the code given to Shutdown.
class IDesktopLifetime {
public:
    virtual ~IDesktopLifetime() = default;

    // A forced shutdown, called on the UI thread: every window closes without being asked and the loop ends;
    // exitCode becomes the process's exit code. Nothing can cancel it.
    virtual void Shutdown(int exitCode) = 0;
};

}  // namespace Corvane::Fenwick
