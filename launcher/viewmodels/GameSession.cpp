/*
 * Builds the game process from the stored start information with the exit callback attached, and
 * publishes it under a mutex so Process and Kill may run on other threads.
 */
#include "viewmodels/GameSession.h"

#include "platform/Process.h"

namespace Corvane::Fenwick::ViewModels {

GameSession::GameSession(std::function<void()> exited) : exited_(std::move(exited)) {}

GameSession::~GameSession() = default;

void GameSession::SetStartInfo(ProcessStartInfo startInfo) {
    startInfo_ = std::move(startInfo);
}

void GameSession::CreateProcess() {
    // value() throws bad_optional_access if SetStartInfo never ran; the lock guards only the
    // publication.
    auto process = std::make_shared<Platform::Process>(startInfo_.value().FileName, startInfo_->Arguments);
    process->SetExited(exited_);
    const std::lock_guard lock(processLock_);
    process_ = std::move(process);
}

void GameSession::Start() {
    Process()->Start();
}

std::shared_ptr<Platform::Process> GameSession::Process() const {
    const std::lock_guard lock(processLock_);
    return process_;
}

void GameSession::Kill() const {
    if (auto process = Process()) {
        process->KillTree();
    }
}

}  // namespace Corvane::Fenwick::ViewModels
