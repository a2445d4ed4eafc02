// A child program started with one argument string, as a desktop program starts another, with notice of its
// exit and a way to end it together with everything it started; and facts about the launcher's own process.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace Platform {

class Process {
public:
    using ExitedHandler = std::function<void()>;

    // Nothing starts until Start().
    Process(std::filesystem::path fileName, std::string arguments);

    // Does not end the child. Waits for an exit report that is running on another thread, so the handler
    // never outlives the object; when called from the handler itself it returns at once. No report starts
    // afterwards.
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    const std::filesystem::path& FileName() const { return fileName_; }
    const std::string& Arguments() const { return arguments_; }

    // The handler runs exactly once, on a thread of the process object's own, after the child has exited and
    // been reaped. It may call any member of this object, block, or destroy the object. Exceptions from it
    // are dropped. Set it before Start(); setting it afterwards throws std::logic_error.
    void SetExited(ExitedHandler handler);

    // Starts FileName() directly (never through a shell) with argv[0] = FileName() and the rest split from
    // Arguments() by SplitArguments. Inherits the environment, the current folder and the standard streams,
    // with no signal blocked. A file that cannot be started is std::system_error; a second call
    // std::logic_error.
    void Start();

    // The child's process id; 0 before Start().
    int Id() const;

    bool HasExited() const;

    // The exit status once exited; 128 + the signal number when a signal ended it.
    std::optional<int> ExitCode() const;

    // Waits until the child has exited (not for the exit report to finish). True when it has.
    bool WaitForExit(std::chrono::milliseconds timeout) const;

    // Ends the child together with every process descended from it. Each process of the tree is stopped
    // before its children are looked for, so none can start another or slip away by being orphaned while the
    // tree is gathered; then all are killed. A process is only signalled through a handle opened while it was
    // verified to be a child of the tree, so a reused process id is never hit. Does nothing once the child
    // has exited or before Start().
    void KillTree();

    // Sends the signal to the child alone, as a request (to end, say) that the child may answer in its own
    // way. Does nothing once the child has exited or before Start().
    void Signal(int signal);

    // Splits a command-line argument string as Windows programs do: arguments separated by blanks and tabs;
    // double quotes group (and may sit inside an argument); 2n backslashes before a quote give n backslashes
    // and the quote groups, 2n+1 give n backslashes and a literal quote; other backslashes are literal; ""
    // inside a quoted part is a literal quote.
    static std::vector<std::string> SplitArguments(std::string_view arguments);

    // The launcher's own process id.
    static int CurrentId();

    // The file name of the launcher's executable without its extension.
    static std::string CurrentName();

private:
    struct State;

    void StartWaiter(int pid);

    std::filesystem::path fileName_;
    std::string arguments_;
    std::shared_ptr<State> state_;
    std::thread waiter_;
};

}  // namespace Platform
