/*
 * Starts a test program with posix_spawn in a process group of its own, with standard input from
 * /dev/null and its output and errors sent to files, and later waits for it, signals it or kills
 * the whole group. A Child owns one process id from construction. Wait keeps the exit code once
 * waitpid reaps the child, and Running and EndGroup both go through Wait, so the child is reaped
 * only once. RunTool and ProcessorTicks build on this for short tools and for reading a process's
 * processor time.
 */
#include "support/Child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "support/Scratch.h"

namespace Support {

namespace {

// Builds the null-terminated char* array that posix_spawnp takes for argv or envp; the pointers
// point into texts, so texts must outlive the array.
std::vector<char*> Pointers(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const auto& text : texts) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// The posix_spawn setup calls return an error number instead of setting errno, so a nonzero result
// becomes a system_error carrying that number.
void Check(int result, const char* what) {
    if (result != 0) {
        throw std::system_error(result, std::generic_category(), what);
    }
}

}  // namespace

Child::Child(const ChildLaunch& launch) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    Check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
    Check(posix_spawnattr_init(&attributes), "posix_spawnattr_init");
    // An empty path sends the stream to /dev/null.
    const auto output = launch.output.empty() ? std::string("/dev/null") : launch.output.string();
    const auto errors = launch.errors.empty() ? std::string("/dev/null") : launch.errors.string();
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Standard output starts empty at each launch while standard error is appended to, so several
    // children may share one error file.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (launch.passDescriptor >= 0) {
        // The given descriptor becomes descriptor 3 in the child only.
        posix_spawn_file_actions_adddup2(&actions, launch.passDescriptor, 3);
    }
    // Process group 0 together with POSIX_SPAWN_SETPGROUP makes the child lead a new group whose
    // id equals its pid, which EndGroup relies on when it kills -id_.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    // SIGPIPE and SIGTERM go back to their default action in the child, even where this process
    // ignores them.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    auto argv = Pointers(launch.arguments);
    auto envp = Pointers(launch.environment);
    // posix_spawnp searches PATH when argv[0] has no slash; argv and envp point into launch, so
    // both must still be alive here.
    const int result = posix_spawnp(&id_, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) {
        // -1 marks that no child exists, so Wait, Signal and EndGroup do nothing.
        id_ = -1;
        throw std::system_error(result, std::generic_category(), "cannot start " + launch.arguments.at(0));
    }
}

Child::~Child() {
    // Destroying a Child kills its whole group and reaps the leader, so no test leaves processes
    // behind.
    EndGroup();
}

// Polls with WNOHANG every 5 ms until the child is reaped, waitpid fails or the deadline passes; a
// zero timeout makes a single poll. A code already known returns at once, because a reaped pid
// cannot be waited for again.
std::optional<int> Child::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exitCode_ && id_ > 0) {
        int status = 0;
        const pid_t done = ::waitpid(id_, &status, WNOHANG);
        if (done == id_) {
            // A normal exit gives its status and a signal gives 128 plus its number, so SIGKILL
            // (9) gives 137.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        // waitpid returns 0 while the child runs. EINTR only retries; any other error is recorded
        // as exit code -1 so the loop ends.
        if (done < 0 && errno != EINTR) {
            exitCode_ = -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return exitCode_;
}

bool Child::Running() {
    return !Wait(std::chrono::milliseconds(0)).has_value();
}

void Child::Signal(int signal) const {
    // The check keeps kill away from pid 0 and -1, which would signal this process's own group or
    // every process it may signal.
    if (id_ > 0) {
        ::kill(id_, signal);
    }
}

void Child::EndGroup() {
    if (id_ <= 0) {
        return;
    }
    // The group outlives its leader when the leader was killed alone: end the rest in any case.
    ::kill(-id_, SIGKILL);
    // Killing the group does not reap the leader. While no exit code is known, the leader is also
    // killed directly and waited for up to 10 seconds.
    if (!exitCode_) {
        ::kill(id_, SIGKILL);
        Wait(std::chrono::seconds(10));
    }
}

ToolResult RunTool(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                   std::chrono::milliseconds timeout) {
    // mkstemp replaces the X's in place with a unique name and creates the file, so no other run
    // shares the output file.
    char name[] = "/tmp/fenwick-tool-XXXXXX";
    const int descriptor = ::mkstemp(name);
    if (descriptor < 0) {
        throw std::system_error(errno, std::generic_category(), "mkstemp");
    }
    ::close(descriptor);
    ToolResult result;
    {
        // Only standard output is captured; standard error goes to /dev/null. The scope makes the
        // destructor kill the tool's group before the output is read, so a tool still running at
        // the timeout is ended and reports -1.
        Child tool({arguments, environment, name, {}, -1});
        result.exitCode = tool.Wait(timeout).value_or(-1);
    }
    result.output = ReadText(name);
    ::unlink(name);
    return result;
}

std::optional<long> ProcessorTicks(pid_t process) {
    // For a process that has gone the stream does not open and the text stays empty, which the
    // parenthesis check below turns into nothing.
    std::ifstream in("/proc/" + std::to_string(process) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold anything, so the fields are counted from its closing parenthesis: the state
    // is field 3, utime field 14 and stime field 15.
    const auto end = text.rfind(')');
    if (end == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(text.substr(end + 1));
    const std::vector<std::string> values{std::istream_iterator<std::string>(fields), {}};
    // After the parenthesis the first value is field 3, so field n is values[n - 3]: utime (14) is
    // values[11] and stime (15) is values[12], which takes at least 13 values.
    if (values.size() < 13) {
        return std::nullopt;
    }
    return std::stol(values[11]) + std::stol(values[12]);
}

}  // namespace Support
