// Requests to end the launcher that arrive as signals: SIGTERM (the session is closing, or someone ends the
// launcher), SIGHUP (its terminal went away) and SIGINT (Ctrl+C). Left to their default action they would end
// the process on the spot, leaving a temporary cache behind and the game running on without its launcher.
// Here each becomes a byte on a pipe that the UI loop watches, so the launcher can end the way it ends
// otherwise.
#pragma once

namespace Platform {

class TerminationRequests {
public:
    // Installs the handlers the first time it is called and returns the descriptor that becomes readable
    // when a request is pending (close-on-exec, non-blocking). Programs started afterwards get the default
    // actions back, as exec always gives them.
    static int Descriptor();

    // The signal number of the next pending request, or 0 when none is pending.
    static int Next();
};

}  // namespace Platform
