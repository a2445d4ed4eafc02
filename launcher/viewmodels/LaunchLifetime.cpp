/*
 * Stage only moves forward: Starting to GameRunning through StartGame, and from either to its
 * closing stage through BeginClosing, which each closing path calls under lock_.
 */
#include "viewmodels/LaunchLifetime.h"

namespace Corvane::Fenwick::ViewModels {

LaunchLifetime::Stage LaunchLifetime::Current() const {
    const std::lock_guard lock(lock_);
    return stage_;
}

bool LaunchLifetime::IsClosing() const {
    return Closing(Current());
}

bool LaunchLifetime::Closing(Stage stage) {
    return stage == Stage::ClosingBeforeGame || stage == Stage::ClosingAfterGame;
}

bool LaunchLifetime::GameStarted(Stage stage) {
    return stage == Stage::GameRunning || stage == Stage::ClosingAfterGame;
}

void LaunchLifetime::BeginClosing() {
    // A stage already closing maps to itself, so repeated closes keep whether a game had started.
    stage_ = GameStarted(stage_) ? Stage::ClosingAfterGame : Stage::ClosingBeforeGame;
}

void LaunchLifetime::WorkBegun(std::function<void()> cancel) {
    std::function<void()> cancelNow;
    {
        const std::lock_guard lock(lock_);
        // Kept even when it is called at once here, so WindowClosed later calls it again.
        cancelWork_ = std::move(cancel);
        if (Closing(stage_)) {
            cancelNow = cancelWork_;
        }
    }
    if (cancelNow) {
        cancelNow();
    }
}

bool LaunchLifetime::StartGame(const std::function<void()>& start) {
    const std::lock_guard lock(lock_);
    if (stage_ != Stage::Starting) {
        return false;
    }
    // If start throws, the stage stays Starting and the exception leaves through the caller.
    start();
    stage_ = Stage::GameRunning;
    return true;
}

void LaunchLifetime::Close(const std::function<void()>& shutdown) {
    // If shutdown throws, call_once leaves the flag unset and the next Close runs it again.
    std::call_once(closeOnce_, [&] {
        {
            const std::lock_guard lock(lock_);
            BeginClosing();
        }
        shutdown();
    });
}

bool LaunchLifetime::WindowClosed() {
    std::function<void()> cancel;
    bool gameStarted = false;
    {
        const std::lock_guard lock(lock_);
        BeginClosing();
        gameStarted = GameStarted(stage_);
        cancel = cancelWork_;
    }
    if (cancel) {
        cancel();
    }
    return gameStarted;
}

bool LaunchLifetime::EndRequested() {
    const std::lock_guard lock(lock_);
    // The stage is left unchanged, so a started game is not marked closing by this request.
    if (GameStarted(stage_)) {
        return true;
    }
    BeginClosing();
    return false;
}

}  // namespace Corvane::Fenwick::ViewModels
