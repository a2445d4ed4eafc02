// A child process with an environment of its own and its output in files, started in a process group of its
// own so that everything it starts in turn (the game behind the launcher) ends with it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Support {

struct ChildLaunch {
    std::vector<std::string> arguments;    // element 0 is the program, looked up in PATH when it has no '/'
    std::vector<std::string> environment;  // NAME=value, the whole environment
    std::filesystem::path output;          // standard output; empty: /dev/null
    std::filesystem::path errors;          // standard error; empty: /dev/null
    int passDescriptor = -1;               // handed to the child as descriptor 3
};

class Child {
public:
    explicit Child(const ChildLaunch& launch);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Id() const { return id_; }
    // The exit code, or 128 + the signal that ended it; nothing while it still runs after the timeout.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    bool Running();
    void Signal(int signal) const;
    // Ends the child and everything in its process group.
    void EndGroup();

private:
    pid_t id_ = -1;
    std::optional<int> exitCode_;
};

// The processor time that a process has used so far, user and system, in clock ticks (sysconf(_SC_CLK_TCK)
// a second); none once it has gone.
std::optional<long> ProcessorTicks(pid_t process);

struct ToolResult {
    int exitCode = -1;
    std::string output;
};

// Runs a short-lived tool to its end (ended after the timeout) and returns its exit code and standard output.
ToolResult RunTool(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace Support
