// Where the launcher stands between its start and its end: still starting, running the game, or closing.
// The closing paths (the launcher's own end, the window's close, a signal) and the game's start ask it under
// one lock, so a game never starts behind a launcher that is ending, and an ending launcher knows whether a
// game was started that keeps its data. The game's start is the one thing run under that lock; the cache
// work's cancel and the shutdown run after it is let go, so they may ask the stage themselves.
#pragma once

#include <functional>
#include <mutex>

namespace Corvane::Fenwick::ViewModels {

class LaunchLifetime {
public:
    enum class Stage {
        Starting,
        GameRunning,
        // Closing before any game started: nothing else will use what this run put on disk.
        ClosingBeforeGame,
        // Closing after the game started, whether it is still running or has exited.
        ClosingAfterGame,
    };

    Stage Current() const;
    bool IsClosing() const;

    // The cache work has begun: cancel stops it. Called at once when the launcher is closing already, and
    // by the window's close later.
    void WorkBegun(std::function<void()> cancel);

    // Runs start, under the lock, unless the launcher is closing; the game runs from then on. False when the
    // launcher was closing and start did not run.
    bool StartGame(const std::function<void()>& start);

    // The launcher ends by its own decision: closing from now, then shutdown runs once. A second caller waits
    // until the first one's shutdown has run and does nothing more.
    void Close(const std::function<void()>& shutdown);

    // The window is gone, whatever closed it: closing from now, and the cache work is cancelled. True when a
    // game was started.
    bool WindowClosed();

    // A request to end from outside: true when a game was started, which is then the one to end; otherwise
    // closing from now, and false.
    bool EndRequested();

private:
    // Closing from now; lock_ held.
    void BeginClosing();
    static bool Closing(Stage stage);
    static bool GameStarted(Stage stage);

    mutable std::mutex lock_;
    Stage stage_ = Stage::Starting;
    std::function<void()> cancelWork_;
    std::once_flag closeOnce_;
};

}  // namespace Corvane::Fenwick::ViewModels
