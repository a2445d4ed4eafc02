// The game runtime's run: the start information it is given, its process, and the report of its exit.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "viewmodels/GameCommandLine.h"

namespace Platform {
class Process;
}

namespace Corvane::Fenwick::ViewModels {

class GameSession {
public:
    // exited runs once, on a thread of its own, when the started game has exited.
    explicit GameSession(std::function<void()> exited);
    // Does not end the game; waits for an exit report that is running.
    ~GameSession();
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    // Set once, before the game starts.
    void SetStartInfo(ProcessStartInfo startInfo);
    const std::optional<ProcessStartInfo>& StartInfo() const { return startInfo_; }

    // Makes the game process from the start information, with the exit report attached, without starting
    // it; from here on Kill can reach it.
    void CreateProcess();
    // Starts the process that CreateProcess made.
    void Start();

    std::shared_ptr<Platform::Process> Process() const;
    // Ends the game process with everything it started; nothing when there is no game process yet.
    void Kill() const;

private:
    std::function<void()> exited_;
    std::optional<ProcessStartInfo> startInfo_;
    mutable std::mutex processLock_;
    std::shared_ptr<Platform::Process> process_;
};

}  // namespace Corvane::Fenwick::ViewModels
