// Where the launcher stands between start and end, as the closing paths and the game's start see it.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "support/Wait.h"
#include "viewmodels/LaunchLifetime.h"

namespace Corvane::Fenwick::ViewModels {
namespace {

using Stage = LaunchLifetime::Stage;

// Each way of closing, before and after a game start: whether the game still starts, what the closing path
// learns of it, and the stage left behind.
TEST(LaunchLifetimeTest, EveryClosingPathAgreesWithTheGameStart) {
    enum class Closing { Close, WindowClosed, EndRequested };
    struct Case {
        const char* name;
        Closing closing;
        bool gameFirst;
        bool told;  // what WindowClosed or EndRequested returns: whether a game was started
        Stage after;
    };
    const Case cases[] = {
        {"own end before the game", Closing::Close, false, false, Stage::ClosingBeforeGame},
        {"own end after the game", Closing::Close, true, false, Stage::ClosingAfterGame},
        {"window closed before the game", Closing::WindowClosed, false, false, Stage::ClosingBeforeGame},
        {"window closed after the game", Closing::WindowClosed, true, true, Stage::ClosingAfterGame},
        {"signal before the game", Closing::EndRequested, false, false, Stage::ClosingBeforeGame},
        // The signal is the game's to handle: the launcher goes on until the game exits.
        {"signal after the game", Closing::EndRequested, true, true, Stage::GameRunning},
    };
    for (const auto& c : cases) {
        LaunchLifetime lifetime;
        int starts = 0;
        if (c.gameFirst) {
            EXPECT_TRUE(lifetime.StartGame([&] { ++starts; })) << c.name;
        }
        bool told = false;
        switch (c.closing) {
            case Closing::Close:
                lifetime.Close([] {});
                break;
            case Closing::WindowClosed:
                told = lifetime.WindowClosed();
                break;
            case Closing::EndRequested:
                told = lifetime.EndRequested();
                break;
        }
        EXPECT_EQ(told, c.told) << c.name;
        EXPECT_EQ(lifetime.Current(), c.after) << c.name;
        if (!c.gameFirst) {
            EXPECT_FALSE(lifetime.StartGame([&] { ++starts; })) << c.name << ": a game started behind it";
            EXPECT_EQ(starts, 0) << c.name;
        }
    }
}

// The cancel runs outside the lifetime's lock whichever comes first, so it may ask the stage itself.
TEST(LaunchLifetimeTest, CacheWorkIsCancelledByAClosedWindowWhicheverComesFirst) {
    int cancels = 0;
    LaunchLifetime before;
    before.WorkBegun([&] {
        ++cancels;
        EXPECT_TRUE(before.IsClosing());
    });
    EXPECT_EQ(cancels, 0);
    before.WindowClosed();
    EXPECT_EQ(cancels, 1);

    LaunchLifetime after;
    after.WindowClosed();
    after.WorkBegun([&] {
        ++cancels;
        EXPECT_TRUE(after.IsClosing());
    });
    EXPECT_EQ(cancels, 2);
}

TEST(LaunchLifetimeTest, ASecondCloseWaitsForTheFirstAndDoesNothingMore) {
    LaunchLifetime lifetime;
    std::atomic<int> shutdowns{0};
    std::atomic<bool> release{false};
    std::atomic<bool> secondReturned{false};
    std::thread first([&] {
        lifetime.Close([&] {
            ++shutdowns;
            while (!release.load()) {
                std::this_thread::yield();
            }
        });
    });
    while (shutdowns.load() == 0) {
        std::this_thread::yield();
    }
    std::promise<int> secondId;
    std::thread second([&] {
        secondId.set_value(Support::ThisThreadId());
        lifetime.Close([&] { ++shutdowns; });
        secondReturned = true;
    });
    EXPECT_TRUE(Support::WaitUntilAsleep(secondId.get_future().get()));
    EXPECT_FALSE(secondReturned.load()) << "the second close returned before the first one's shutdown ran";
    release = true;
    first.join();
    second.join();
    EXPECT_EQ(shutdowns.load(), 1);
}

}  // namespace
}  // namespace Corvane::Fenwick::ViewModels
