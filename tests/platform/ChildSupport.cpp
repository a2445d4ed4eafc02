/*
 * Supports tests that start helper children: it builds their argument string, collects the lines
 * they write into a named pipe, and finds or kills processes whose command line carries a per-run
 * marker. ReportPipe opens its own non-blocking reader before its own writer, so neither open
 * waits, and it keeps partial lines in pending_ between ReadLine calls. UniqueMarker makes the
 * text a test puts into its children's arguments; LiveProcessesWith scans /proc for that text, and
 * MarkedProcessesReaper kills whatever it finds when it is destroyed.
 */
#include "ChildSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>

namespace Support {

std::filesystem::path HelperPath() {
    return FENWICK_PLATFORM_TEST_HELPER;
}

std::string JoinArguments(std::initializer_list<std::string> arguments) {
    std::string line;
    for (const auto& argument : arguments) {
        // Quotes and backslashes are refused outright because nothing is escaped. For example,
        // {"access", "/tmp/a b", ""} becomes access "/tmp/a b" "".
        if (argument.find_first_of("\"\\") != std::string::npos) {
            throw std::invalid_argument("JoinArguments does not escape: " + argument);
        }
        if (!line.empty()) {
            line += ' ';
        }
        const bool quote = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
        line += quote ? "\"" + argument + "\"" : argument;
    }
    return line;
}

ReportPipe::ReportPipe(std::filesystem::path path) : path_(std::move(path)) {
    // mkfifo fails if the path already exists, so each pipe needs a fresh path.
    if (::mkfifo(path_.c_str(), 0600) != 0) {
        throw std::runtime_error("cannot create a named pipe: " + std::string(std::strerror(errno)));
    }
    // The reader is opened first and non-blocking, so this open returns at once with no writer
    // present. The blocking write-only open below then finds a reader and does not wait.
    reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (reader_ < 0 || writer_ < 0) {
        throw std::runtime_error("cannot open a named pipe");
    }
}

ReportPipe::~ReportPipe() {
    ::close(reader_);
    ::close(writer_);
}

std::optional<std::string> ReportPipe::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // A line is returned without its '\n'. A line longer than one read builds up in pending_
        // over several reads.
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd fd{reader_, POLLIN, 0};
        // A poll that times out (0) or fails (-1, e.g. interrupted) goes back to check the
        // deadline again.
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char buffer[512];
        // A non-blocking read that finds nothing (EAGAIN) is ignored. The pipe's own writer keeps
        // it from ever reporting an end.
        const ssize_t n = ::read(reader_, buffer, sizeof buffer);
        if (n > 0) {
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }
}

std::string UniqueMarker() {
    // The counter keeps markers distinct within one process, and the pid keeps them distinct
    // across concurrent test processes. The random value covers a pid that is reused in a later
    // run.
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    return "fenwick-marker-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(random());
}

namespace {

// Reads a /proc file without streams: a process that ends midway makes the read fail (ESRCH), which the
// stream library reports by throwing from inside its buffer.
std::string ReadProcFile(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Without access to the file, the result is empty, which callers treat as no match.
    if (fd < 0) {
        return text;
    }
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

}  // namespace

std::vector<int> LiveProcessesWith(const std::string& marker) {
    std::vector<int> result;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return result;
    }
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        // Only all-digit entries are processes. The end check rejects names such as "self".
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0') {
            continue;
        }
        const std::string base = std::string("/proc/") + entry->d_name;
        // cmdline separates arguments with NUL bytes. The std::string keeps them, so find searches
        // across all arguments.
        const std::string command = ReadProcFile(base + "/cmdline");
        if (command.find(marker) == std::string::npos) {
            continue;
        }
        const std::string text = ReadProcFile(base + "/stat");
        // stat reads "pid (comm) state ...", and comm may itself hold ')', so the last one is
        // taken. In "123 (sleep) S 1", close is 10 and the state is 'S'.
        const auto close = text.rfind(')');
        if (close == std::string::npos || close + 2 >= text.size()) {
            continue;  // gone meanwhile
        }
        const char state = text[close + 2];
        if (state != 'Z' && state != 'X') {
            result.push_back(static_cast<int>(pid));
        }
    }
    ::closedir(proc);
    return result;
}

MarkedProcessesReaper::~MarkedProcessesReaper() {
    // A process that ended since the scan only makes kill fail, which is ignored.
    for (const int pid : LiveProcessesWith(marker_)) {
        ::kill(pid, SIGKILL);
    }
}

}  // namespace Support
