// Helpers for tests that run the stand-in child: its path, a named pipe through which children report, and a
// look over /proc for processes that carry a test's marker.
#pragma once

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "support/Scratch.h"
#include "support/Wait.h"

namespace Support {

std::filesystem::path HelperPath();

// Joins arguments into one argument string, quoting those with blanks. The arguments hold no quotes or
// backslashes, so no escaping is needed.
std::string JoinArguments(std::initializer_list<std::string> arguments);

// A named pipe that children open by path and write lines to. The test keeps a writer open itself, so the
// pipe never reports an end while children come and go.
class ReportPipe {
public:
    explicit ReportPipe(std::filesystem::path path);
    ~ReportPipe();
    ReportPipe(const ReportPipe&) = delete;
    ReportPipe& operator=(const ReportPipe&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    // The next line, or nothing when none arrives within the timeout.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = EventTimeout);

private:
    std::filesystem::path path_;
    int reader_ = -1;
    int writer_ = -1;
    std::string pending_;
};

// A text unique to this run, to mark a test's children in their command lines.
std::string UniqueMarker();

// Ids of processes, other than zombies, whose command line contains marker.
std::vector<int> LiveProcessesWith(const std::string& marker);

// Ends, when the test is over, every process still alive that carries the marker, so a failing test leaves no
// children behind.
class MarkedProcessesReaper {
public:
    explicit MarkedProcessesReaper(std::string marker) : marker_(std::move(marker)) {}
    ~MarkedProcessesReaper();
    MarkedProcessesReaper(const MarkedProcessesReaper&) = delete;
    MarkedProcessesReaper& operator=(const MarkedProcessesReaper&) = delete;

private:
    std::string marker_;
};

}  // namespace Support
