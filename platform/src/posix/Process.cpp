#include "platform/Process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/Explained.h"
#include "platform/FileDescriptors.h"

extern char** environ;

namespace Platform {

struct Process::State {
    std::mutex mutex;
    std::condition_variable changed;
    pid_t pid = 0;
    bool started = false;
    // Set under the mutex in the same step that reaps the child: while it is false the child's id cannot have
    // been reused, which is what makes signalling the child by id safe.
    bool reaped = false;
    int exitCode = 0;
    ExitedHandler handler;
    bool reporting = false;
    bool closed = false;
    std::thread::id waiterId;
};

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

struct ProcStat {
    pid_t parent = 0;
};

// Reads the parent id from /proc/<pid>/stat. The command name sits in parentheses and may itself hold spaces
// and parentheses, so the fields are counted from the last ')'.
std::optional<ProcStat> ReadProcStat(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        return std::nullopt;
    }
    char buffer[1024];
    ssize_t n;
    do {
        n = ::read(file.Get(), buffer, sizeof buffer - 1);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        return std::nullopt;
    }
    buffer[n] = '\0';
    const char* close = std::strrchr(buffer, ')');
    if (close == nullptr) {
        return std::nullopt;
    }
    char state = 0;
    int parent = 0;
    if (std::sscanf(close + 1, " %c %d", &state, &parent) != 2) {
        return std::nullopt;
    }
    return ProcStat{static_cast<pid_t>(parent)};
}

// Every process on the system with its parent, read once.
std::vector<std::pair<pid_t, pid_t>> ListProcesses() {
    std::vector<std::pair<pid_t, pid_t>> result;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return result;
    }
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid <= 0) {
            continue;
        }
        if (const auto stat = ReadProcStat(static_cast<pid_t>(pid))) {
            result.emplace_back(static_cast<pid_t>(pid), stat->parent);
        }
    }
    ::closedir(proc);
    return result;
}

UniqueFd OpenProcessHandle(pid_t pid) {
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

// One process of a tree being ended, held by a handle that keeps naming this very process even after its id
// is freed. Without handles (an old kernel) the id is used, checked against the parent just before each
// signal.
struct Member {
    pid_t pid;
    pid_t parent;
    UniqueFd handle;

    void Signal(int signal) const {
        if (handle.Get() >= 0) {
            ::syscall(SYS_pidfd_send_signal, handle.Get(), signal, nullptr, 0);
            return;
        }
        const auto stat = ReadProcStat(pid);
        if (stat && (parent == 0 || stat->parent == parent)) {
            ::kill(pid, signal);
        }
    }
};

// Adds every descendant of the members to them, each stopped before its own children are looked for. A
// stopped process cannot finish a fork (a pending stop restarts it), so once every member is stopped, a scan
// that finds no new child has found the whole tree.
void GatherAndStop(std::vector<Member>& members, std::set<pid_t>& known) {
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : ListProcesses()) {
            if (known.count(pid) != 0 || known.count(parent) == 0) {
                continue;
            }
            UniqueFd handle = OpenProcessHandle(pid);
            // Only now is the handle known to name a child of the tree: if the id had been freed and reused
            // between the scan and the open, the process it names would have another parent.
            const auto stat = ReadProcStat(pid);
            if (!stat || stat->parent != parent) {
                continue;
            }
            members.push_back(Member{pid, parent, std::move(handle)});
            known.insert(pid);
            members.back().Signal(SIGSTOP);
            grew = true;
        }
    }
}

}  // namespace

Process::Process(std::filesystem::path fileName, std::string arguments)
    : fileName_(std::move(fileName)), arguments_(std::move(arguments)), state_(std::make_shared<State>()) {}

Process::~Process() {
    const bool onWaiter = waiter_.joinable() && waiter_.get_id() == std::this_thread::get_id();
    bool reaped;
    {
        std::unique_lock lock(state_->mutex);
        state_->closed = true;
        if (!onWaiter) {
            state_->changed.wait(lock, [&] { return !state_->reporting; });
        }
        reaped = state_->reaped;
    }
    if (waiter_.joinable()) {
        // A waiter whose child still runs keeps the shared state alive and just reaps it later.
        if (onWaiter || !reaped) {
            waiter_.detach();
        } else {
            waiter_.join();
        }
    }
}

void Process::SetExited(ExitedHandler handler) {
    std::lock_guard lock(state_->mutex);
    if (state_->started) {
        throw std::logic_error("the exit handler must be set before the process starts");
    }
    state_->handler = std::move(handler);
}

void Process::Start() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->started) {
            throw std::logic_error("the process has already been started");
        }
    }
    std::vector<std::string> args = SplitArguments(arguments_);
    args.insert(args.begin(), fileName_.string());
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    // The starting thread may block signals (pool threads often do), and the launcher ignores SIGPIPE and
    // SIGXFSZ; the game must begin with neither, as an ignored signal would stay ignored in it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, fileName_.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        throw ExplainedSystemError(error, "Cannot start the program " + fileName_.string(),
                                   "ProgramCannotBeStarted", {fileName_.string()});
    }

    std::lock_guard lock(state_->mutex);
    state_->pid = pid;
    state_->started = true;
    try {
        StartWaiter(pid);
    } catch (...) {
        // Without a waiter nobody would reap the child or report its exit: take the start back.
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        state_->reaped = true;
        state_->exitCode = 128 + SIGKILL;
        throw;
    }
}

void Process::StartWaiter(int pid) {
    waiter_ = std::thread([state = state_, pid] {
        siginfo_t info{};
        // Learn of the exit without reaping, so the id stays taken until the reap below, under the mutex.
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        ExitedHandler handler;
        {
            std::lock_guard lock(state->mutex);
            info = {};
            int result;
            do {
                result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED);
            } while (result != 0 && errno == EINTR);
            if (result != 0) {
                state->exitCode = -1;  // reaped elsewhere (SIGCHLD ignored): the status is lost
            } else if (info.si_code == CLD_EXITED) {
                state->exitCode = info.si_status;
            } else {
                state->exitCode = 128 + info.si_status;
            }
            state->reaped = true;
            if (!state->closed && state->handler) {
                handler = std::move(state->handler);
                state->reporting = true;
            }
            state->changed.notify_all();
        }
        if (handler) {
            try {
                handler();
            } catch (...) {
                // Nobody observes the report; an escaping exception would end the launcher.
            }
            std::lock_guard lock(state->mutex);
            state->reporting = false;
            state->changed.notify_all();
        }
    });
}

int Process::Id() const {
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(state_->pid);
}

bool Process::HasExited() const {
    std::lock_guard lock(state_->mutex);
    return state_->reaped;
}

std::optional<int> Process::ExitCode() const {
    std::lock_guard lock(state_->mutex);
    if (!state_->reaped) {
        return std::nullopt;
    }
    return state_->exitCode;
}

bool Process::WaitForExit(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->reaped; });
}

void Process::Signal(int signal) {
    // Under the mutex the child cannot be reaped, so its id still names it.
    std::lock_guard lock(state_->mutex);
    if (state_->started && !state_->reaped) {
        ::kill(state_->pid, signal);
    }
}

void Process::KillTree() {
    // Held throughout, so the child cannot be reaped (and its id reused) while the tree is gathered.
    std::lock_guard lock(state_->mutex);
    if (!state_->started || state_->reaped) {
        return;
    }
    std::vector<Member> members;
    std::set<pid_t> known;
    const pid_t root = state_->pid;
    members.push_back(Member{root, 0, OpenProcessHandle(root)});
    known.insert(root);
    members.back().Signal(SIGSTOP);
    // The handles close with members, once every one of them has been signalled.
    const auto killAll = [&members] {
        for (const auto& member : members) {
            member.Signal(SIGKILL);
        }
    };
    try {
        GatherAndStop(members, known);
    } catch (...) {
        killAll();  // never leave the stopped part of the tree behind
        throw;
    }
    killAll();
}

std::vector<std::string> Process::SplitArguments(std::string_view arguments) {
    std::vector<std::string> result;
    std::size_t i = 0;
    const std::size_t n = arguments.size();
    for (;;) {
        while (i < n && IsBlank(arguments[i])) {
            ++i;
        }
        if (i == n) {
            return result;
        }
        std::string current;
        bool quoted = false;
        while (i < n && (quoted || !IsBlank(arguments[i]))) {
            const char c = arguments[i];
            if (c == '\\') {
                std::size_t slashes = 0;
                while (i < n && arguments[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && arguments[i] == '"') {
                    current.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        current += '"';
                        ++i;
                    }
                    // With an even count the quote is handled as a quote on the next pass.
                } else {
                    current.append(slashes, '\\');
                }
            } else if (c == '"') {
                if (quoted && i + 1 < n && arguments[i + 1] == '"') {
                    current += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                current += c;
                ++i;
            }
        }
        result.push_back(std::move(current));
    }
}

int Process::CurrentId() {
    return static_cast<int>(::getpid());
}

std::string Process::CurrentName() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw ExplainedFilesystemError("Cannot find the launcher's own program file", "/proc/self/exe", error,
                                       "ProgramFileCannotBeFound");
    }
    return exe.stem().string();
}

}  // namespace Platform
