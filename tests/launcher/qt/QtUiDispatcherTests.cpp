/*
 * Checks the dispatcher that hands work to the UI thread. Called from a worker thread, Invoke
 * blocks that thread until the work has run on qApp's thread; called on that thread, the work runs
 * at once. An exception thrown by the work reaches the caller, and Close releases waiting callers
 * so later requests run nothing. Each test makes its own dispatcher, and the UI thread keeps
 * pumping events through SpinUntil so that queued work can run.
 */
#include "desktop/QtUiDispatcher.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "QtTestSupport.h"

namespace Corvane::Fenwick::Desktop {
namespace {

using Testing::SpinUntil;

TEST(QtUiDispatcherTest, WorkFromAnotherThreadRunsOnTheUiThreadWhileTheCallerWaits) {
    QtUiDispatcher dispatcher(qApp);
    std::atomic<bool> ranOnUi{false};
    std::atomic<bool> returned{false};
    std::atomic<bool> ranBeforeReturn{false};
    std::thread worker([&] {
        EXPECT_FALSE(dispatcher.CheckAccess());
        dispatcher.Invoke([&] { ranOnUi = QThread::currentThread() == qApp->thread(); });
        // Read only after Invoke returns, so it is true only if the work had finished before the
        // caller was released.
        ranBeforeReturn = ranOnUi.load();
        returned = true;
    });
    // The UI thread must process events here: joining first would deadlock, since the worker waits
    // for work queued to this thread.
    ASSERT_TRUE(SpinUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnUi);
    EXPECT_TRUE(ranBeforeReturn);
}

TEST(QtUiDispatcherTest, OnTheUiThreadWorkRunsAtOnce) {
    QtUiDispatcher dispatcher(qApp);
    EXPECT_TRUE(dispatcher.CheckAccess());
    bool ran = false;
    dispatcher.Invoke([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(QtUiDispatcherTest, AFailureOfTheWorkReachesTheCaller) {
    QtUiDispatcher dispatcher(qApp);
    std::atomic<bool> caught{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        try {
            dispatcher.Invoke([] { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error& error) {
            caught = std::string(error.what()) == "boom";
        }
        done = true;
    });
    ASSERT_TRUE(SpinUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(caught);
}

TEST(QtUiDispatcherTest, ClosingReleasesWaitingCallersAndDropsLaterRequests) {
    QtUiDispatcher dispatcher(qApp);
    std::atomic<int> ran{0};
    std::atomic<bool> waiting{false};
    std::thread worker([&] {
        waiting = true;
        dispatcher.Invoke([&] { ++ran; });  // never processed: the loop "ends" first
    });
    // Without processing events the request stays queued; Close must release the worker.
    while (!waiting.load()) {
        std::this_thread::yield();
    }
    // The worker may not have queued yet; either way, it must return once the dispatcher is closed.
    dispatcher.Close();
    worker.join();
    std::thread late([&] { dispatcher.Invoke([&] { ++ran; }); });
    late.join();
    // Any request still queued would run now, so a zero count shows neither request was kept.
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.load(), 0);
}

}  // namespace
}  // namespace Corvane::Fenwick::Desktop
