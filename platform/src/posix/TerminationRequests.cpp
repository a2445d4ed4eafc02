#include "platform/TerminationRequests.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "platform/Explained.h"

namespace Platform {

namespace {

int pipeEnds[2] = {-1, -1};

// Runs in signal context: only async-signal-safe calls, and errno as it was found.
void OnSignal(int signal) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    // A full pipe already holds requests enough to end the launcher; this one can be dropped.
    [[maybe_unused]] const auto written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

void Install() {
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw ExplainedSystemError(errno, "Cannot make the pipe that carries requests to end the launcher",
                                   "TerminationPipeNotMade", {});
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace

int TerminationRequests::Descriptor() {
    static std::once_flag installed;
    std::call_once(installed, Install);
    return pipeEnds[0];
}

int TerminationRequests::Next() {
    unsigned char byte = 0;
    ssize_t n;
    do {
        n = ::read(Descriptor(), &byte, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1 ? byte : 0;
}

}  // namespace Platform
