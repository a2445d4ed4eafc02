// Reads cause the reports. Some file systems are mounted with noatime or relatime, but inotify raises its
// access event on every read whatever the last-access time does, so these tests read files rather than look
// at times.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "ChildSupport.h"
#include "platform/ChangeWatcher.h"
#include "support/Child.h"
#include "support/Scratch.h"
#include "support/Wait.h"

using Platform::ChangeKind;
using Platform::ChangeReport;
using Platform::ChangeWatcher;
using namespace std::chrono_literals;

namespace {

void ReadFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    char buffer[64];
    [[maybe_unused]] const auto n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
}

// Collects reports as they arrive and lets the test wait for them.
class Recorder {
public:
    ChangeWatcher::ChangedHandler Handler() {
        return [this](const ChangeReport& report) {
            std::lock_guard lock(mutex_);
            reports_.push_back(report);
            threads_.push_back(std::this_thread::get_id());
            changed_.notify_all();
        };
    }

    // Waits for a report of the given kind with the given name and returns it.
    std::optional<ChangeReport> WaitFor(const std::string& name,
                                        std::chrono::milliseconds timeout = Support::EventTimeout,
                                        ChangeKind kind = ChangeKind::Read) {
        std::unique_lock lock(mutex_);
        std::optional<ChangeReport> found;
        changed_.wait_for(lock, timeout, [&] {
            for (const auto& report : reports_) {
                if (report.Name == name && report.Kind == kind) {
                    found = report;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // The names reported so far as the given kind, in order.
    std::vector<std::string> Names(ChangeKind kind = ChangeKind::Read) {
        std::lock_guard lock(mutex_);
        std::vector<std::string> names;
        for (const auto& report : reports_) {
            if (report.Kind == kind) {
                names.push_back(report.Name);
            }
        }
        return names;
    }

    std::vector<std::thread::id> Threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ChangeReport> reports_;
    std::vector<std::thread::id> threads_;
};

// Reads the file until it is reported: a folder that has just appeared is watched only once the watcher has
// seen it arrive, and reads before that are lost by design.
bool ReadUntilReported(Recorder& recorder, const std::filesystem::path& path, const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + Support::EventTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        ReadFile(path);
        if (recorder.WaitFor(name, 20ms)) {
            return true;
        }
    }
    return false;
}

class ChangeWatcherTest : public testing::Test {
protected:
    ChangeWatcherTest() {
        Support::WriteFile(root_ / "top.txt", "top");
        Support::WriteFile(root_ / "a" / "b" / "deep.bin", "deep");
        Support::WriteFile(root_ / "marker.txt", "marker");
        watcher_.SetChanged(recorder_.Handler());
    }

    Support::ScratchFolder scratch_;
    std::filesystem::path root_ = scratch_ / "cache";
    Recorder recorder_;
    ChangeWatcher watcher_{root_};
};

TEST_F(ChangeWatcherTest, ReadsReportTheRelativeNameAndFullPathOnTheWatchersThread) {
    EXPECT_FALSE(watcher_.Reporting());
    watcher_.SetReporting(true);
    EXPECT_TRUE(watcher_.Reporting());

    ReadFile(root_ / "a" / "b" / "deep.bin");
    const auto deep = recorder_.WaitFor("a/b/deep.bin");
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->FullPath, root_ / "a" / "b" / "deep.bin");

    ReadFile(root_ / "top.txt");
    const auto top = recorder_.WaitFor("top.txt");
    ASSERT_TRUE(top);
    EXPECT_EQ(top->FullPath, root_ / "top.txt");

    for (const auto& thread : recorder_.Threads()) {
        EXPECT_NE(thread, std::this_thread::get_id());
    }
}

TEST_F(ChangeWatcherTest, WritesCreationsAndReadsBeforeArmingAreNotReportedAsReads) {
    ReadFile(root_ / "top.txt");  // before arming
    watcher_.SetReporting(true);
    Support::WriteFile(root_ / "a" / "written.txt", "new");
    {
        std::ofstream append(root_ / "top.txt", std::ios::app);
        append << "more";
    }
    std::filesystem::remove(root_ / "a" / "written.txt");
    ReadFile(root_ / "marker.txt");
    // Reports keep their order, so the marker coming first shows nothing came before it.
    ASSERT_TRUE(recorder_.WaitFor("marker.txt"));
    EXPECT_EQ(recorder_.Names().front(), "marker.txt");
}

TEST_F(ChangeWatcherTest, FoldersThatAppearLaterAreWatchedWithTheirFiles) {
    watcher_.SetReporting(true);

    // A whole chain made at once: the inner folders may exist before the watcher has added the outer one.
    Support::WriteFile(root_ / "new" / "inner" / "deeper" / "f.txt", "f");
    EXPECT_TRUE(
        ReadUntilReported(recorder_, root_ / "new" / "inner" / "deeper" / "f.txt", "new/inner/deeper/f.txt"));

    // A folder moved in from outside the tree.
    Support::WriteFile(scratch_ / "outside" / "x" / "y.txt", "y");
    std::filesystem::rename(scratch_ / "outside", root_ / "moved");
    EXPECT_TRUE(ReadUntilReported(recorder_, root_ / "moved" / "x" / "y.txt", "moved/x/y.txt"));

    // A folder renamed inside the tree reports under its new name.
    std::filesystem::rename(root_ / "new", root_ / "renamed");
    EXPECT_TRUE(ReadUntilReported(recorder_, root_ / "renamed" / "inner" / "deeper" / "f.txt",
                                  "renamed/inner/deeper/f.txt"));
    const auto report = recorder_.WaitFor("renamed/inner/deeper/f.txt");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->FullPath, root_ / "renamed" / "inner" / "deeper" / "f.txt");
}

TEST_F(ChangeWatcherTest, WhatIsPutInTheTreeAndFoldersThatGoAreReported) {
    namespace fs = std::filesystem;
    struct Case {
        std::string what;
        std::function<void()> change;
        std::vector<std::string> placed;
        std::vector<std::string> removed;
    };
    const auto exchange = [](const fs::path& one, const fs::path& other) {
        ASSERT_EQ(::renameat2(AT_FDCWD, one.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE), 0);
    };
    const std::vector<Case> cases = {
        {"a file created", [&] { Support::WriteFile(root_ / "a" / "fresh.txt", "f"); }, {"a/fresh.txt"}, {}},
        {"a link renamed over a file",
         [&] {
             fs::create_symlink(scratch_ / "elsewhere.txt", root_ / "link.tmp");
             fs::rename(root_ / "link.tmp", root_ / "top.txt");
         },
         {"link.tmp", "top.txt"},
         {}},
        {"a folder exchanged with a link in one step",
         [&] {
             fs::create_directory_symlink(scratch_ / "elsewhere", root_ / "a.tmp");
             exchange(root_ / "a.tmp", root_ / "a");
         },
         {"a.tmp", "a"},
         {"a"}},
        {"a folder moved away", [&] { fs::rename(root_ / "a" / "b", scratch_ / "gone"); }, {}, {"a/b"}},
        {"a folder deleted", [&] { fs::remove_all(root_ / "a"); }, {}, {"a/b", "a"}},
        {"the watched folder moved away", [&] { fs::rename(root_, scratch_ / "moved-cache"); }, {}, {""}},
    };
    for (const auto& c : cases) {
        fs::remove_all(root_);
        fs::remove_all(scratch_ / "moved-cache");
        fs::remove_all(scratch_ / "gone");
        Support::WriteFile(root_ / "top.txt", "top");
        Support::WriteFile(root_ / "a" / "b" / "deep.bin", "deep");
        Recorder recorder;
        ChangeWatcher watcher(root_);
        watcher.SetChanged(recorder.Handler());
        watcher.SetReporting(true);
        c.change();
        for (const auto& name : c.placed) {
            EXPECT_TRUE(recorder.WaitFor(name, Support::EventTimeout, ChangeKind::Placed))
                << c.what << ": " << name;
        }
        for (const auto& name : c.removed) {
            EXPECT_TRUE(recorder.WaitFor(name, Support::EventTimeout, ChangeKind::Removed))
                << c.what << ": " << name;
        }
        // Reads are still reads, and nothing was reported as read that was only put in place.
        EXPECT_EQ(recorder.Names(), std::vector<std::string>{}) << c.what;
    }
}

TEST_F(ChangeWatcherTest, AFolderPlacedIsReportedOnlyOnceItIsWatched) {
    // Whoever judges the report of a folder put in place must not miss what lands in it after the judging:
    // a read made from the handler itself is reported.
    Support::WriteFile(scratch_ / "outside" / "x" / "y.txt", "y");
    Recorder recorder;
    auto record = recorder.Handler();
    watcher_.SetChanged([&](const ChangeReport& report) {
        if (report.Kind == ChangeKind::Placed && report.Name == "moved") {
            ReadFile(root_ / "moved" / "x" / "y.txt");
        }
        record(report);
    });
    watcher_.SetReporting(true);
    std::filesystem::rename(scratch_ / "outside", root_ / "moved");
    ASSERT_TRUE(recorder.WaitFor("moved", Support::EventTimeout, ChangeKind::Placed));
    EXPECT_TRUE(recorder.WaitFor("moved/x/y.txt"));
}

TEST_F(ChangeWatcherTest, AFolderMovedOutStopsReporting) {
    watcher_.SetReporting(true);
    std::filesystem::rename(root_ / "a", scratch_ / "gone");
    // Wait until the watcher has taken in the move: it reports in order, so a read after it proves that.
    ASSERT_TRUE(ReadUntilReported(recorder_, root_ / "marker.txt", "marker.txt"));
    ReadFile(scratch_ / "gone" / "b" / "deep.bin");
    ReadFile(root_ / "top.txt");
    ASSERT_TRUE(recorder_.WaitFor("top.txt"));
    for (const auto& name : recorder_.Names()) {
        EXPECT_EQ(name.find("deep.bin"), std::string::npos) << name;
    }
}

TEST_F(ChangeWatcherTest, OpeningAFileReportsHoweverShortItHasBecome) {
    // A read that returns nothing raises no access event; the file must report all the same.
    std::filesystem::resize_file(root_ / "top.txt", 0);
    watcher_.SetReporting(true);
    ReadFile(root_ / "top.txt");
    EXPECT_TRUE(recorder_.WaitFor("top.txt"));

    // Opened and closed without a read at all.
    const int fd = ::open((root_ / "a" / "b" / "deep.bin").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_TRUE(recorder_.WaitFor("a/b/deep.bin"));
}

TEST_F(ChangeWatcherTest, ListingFoldersIsNotReported) {
    watcher_.SetReporting(true);
    for ([[maybe_unused]] const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
    }
    ReadFile(root_ / "marker.txt");
    ASSERT_TRUE(recorder_.WaitFor("marker.txt"));
    EXPECT_EQ(recorder_.Names().front(), "marker.txt");
}

TEST_F(ChangeWatcherTest, LinksInTheTreeAreNotFollowed) {
    Support::WriteFile(scratch_ / "elsewhere" / "secret.txt", "s");
    std::filesystem::create_directory_symlink(scratch_ / "elsewhere", root_ / "link");
    watcher_.SetReporting(true);
    ReadFile(scratch_ / "elsewhere" / "secret.txt");
    ReadFile(root_ / "marker.txt");
    ASSERT_TRUE(recorder_.WaitFor("marker.txt"));
    EXPECT_EQ(recorder_.Names().front(), "marker.txt");
}

TEST_F(ChangeWatcherTest, TheWatchedFolderMayItselfBeALink) {
    std::filesystem::create_directory_symlink(root_, scratch_ / "cache-link");
    Recorder recorder;
    ChangeWatcher watcher(scratch_ / "cache-link");
    watcher.SetChanged(recorder.Handler());
    watcher.SetReporting(true);
    ReadFile(root_ / "a" / "b" / "deep.bin");
    const auto report = recorder.WaitFor("a/b/deep.bin");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->FullPath, scratch_ / "cache-link" / "a" / "b" / "deep.bin");
}

TEST_F(ChangeWatcherTest, SwitchedOffNothingIsReportedAndOnAgainReportsAfresh) {
    watcher_.SetReporting(true);
    ReadFile(root_ / "top.txt");
    ASSERT_TRUE(recorder_.WaitFor("top.txt"));

    watcher_.SetReporting(false);
    EXPECT_FALSE(watcher_.Reporting());
    ReadFile(root_ / "a" / "b" / "deep.bin");

    watcher_.SetReporting(true);
    ReadFile(root_ / "marker.txt");
    ASSERT_TRUE(recorder_.WaitFor("marker.txt"));
    // One read raises two events (the data read, then the close); when the watcher's thread takes them in two
    // batches, the file is reported twice, which says nothing more. Only what was read while off must be
    // missing.
    auto names = recorder_.Names();
    names.erase(std::unique(names.begin(), names.end()), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"top.txt", "marker.txt"}));
}

TEST_F(ChangeWatcherTest, AMissingFolderCannotBeWatched) {
    ChangeWatcher missing(scratch_ / "missing");
    EXPECT_THROW(missing.SetReporting(true), std::system_error);
    EXPECT_FALSE(missing.Reporting());
}

TEST_F(ChangeWatcherTest, TheSystemsWatchLimitLosesReportsInsteadOfFailing) {
    // Room for the watched folder alone: its own files report, the two folders below it are counted.
    // The recorder outlives the watcher, whose thread may still report into it until the watcher is gone.
    Recorder recorder;
    ChangeWatcher::LimitWatchedFoldersForTesting(1);
    ChangeWatcher partial(root_);
    ChangeWatcher::LimitWatchedFoldersForTesting(std::nullopt);
    partial.SetChanged(recorder.Handler());
    partial.SetReporting(true);
    EXPECT_TRUE(partial.Reporting());
    EXPECT_EQ(partial.UnwatchedFolders(), 2u);
    ReadFile(root_ / "top.txt");
    EXPECT_TRUE(recorder.WaitFor("top.txt"));

    // No room at all: a limit error the caller can tell apart, and reporting stays off.
    ChangeWatcher::LimitWatchedFoldersForTesting(0);
    ChangeWatcher none(root_);
    ChangeWatcher::LimitWatchedFoldersForTesting(std::nullopt);
    EXPECT_THROW(none.SetReporting(true), Platform::WatchLimitError);
    EXPECT_FALSE(none.Reporting());
}

TEST(ChangeWatcherLifetime, HandlerMaySwitchOffOrDestroyTheWatcher) {
    Support::ScratchFolder scratch;
    Support::WriteFile(scratch / "f.txt", "f");
    {
        std::promise<void> done;
        ChangeWatcher watcher(scratch.Path());
        watcher.SetChanged([&](const ChangeReport&) {
            watcher.SetReporting(false);
            if (!watcher.Reporting()) {
                done.set_value();
            }
        });
        watcher.SetReporting(true);
        ReadFile(scratch / "f.txt");
        ASSERT_EQ(done.get_future().wait_for(Support::EventTimeout), std::future_status::ready);
    }
    {
        std::promise<void> done;
        auto watcher = std::make_unique<ChangeWatcher>(scratch.Path());
        watcher->SetChanged([&](const ChangeReport&) {
            if (watcher) {
                watcher.reset();
                done.set_value();
            }
        });
        watcher->SetReporting(true);
        ReadFile(scratch / "f.txt");
        ASSERT_EQ(done.get_future().wait_for(Support::EventTimeout), std::future_status::ready);
    }
}

TEST(ChangeWatcherLifetime, DestroyedWhileAReportRunsWaitsForIt) {
    Support::ScratchFolder scratch;
    Support::WriteFile(scratch / "f.txt", "f");
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> finished{false};
    std::atomic<int> calls{0};
    auto watcher = std::make_unique<ChangeWatcher>(scratch.Path());
    watcher->SetChanged([&, released](const ChangeReport&) {
        if (calls.fetch_add(1) == 0) {
            entered.set_value();
            released.wait();
            finished = true;
        }
    });
    watcher->SetReporting(true);
    ReadFile(scratch / "f.txt");
    ASSERT_EQ(entered.get_future().wait_for(Support::EventTimeout), std::future_status::ready);
    // Switching off does not wait for the running report.
    watcher->SetReporting(false);
    EXPECT_FALSE(finished.load());
    EXPECT_TRUE(Support::DestructionWaitsForHandler([&] { watcher.reset(); }, [&] { release.set_value(); }));
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(calls.load(), 1);
}

TEST(ChangeWatcherOverflow, LostReportsAreToleratedAndWatchingGoesOn) {
    Support::ScratchFolder scratch;
    Support::WriteFile(scratch / "one.txt", "1");
    Support::WriteFile(scratch / "two.txt", "2");
    Support::WriteFile(scratch / "marker.txt", "m");
    Support::WriteFile(scratch / "sub" / "old.txt", "o");
    long limit = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
    if (limit > 1'000'000) {
        GTEST_SKIP() << "the event queue is too long to overflow quickly: " << limit;
    }
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    Recorder recorder;
    auto record = recorder.Handler();
    std::atomic<bool> first{true};
    ChangeWatcher watcher(scratch.Path());
    watcher.SetChanged([&, released](const ChangeReport& report) {
        if (first.exchange(false)) {
            entered.set_value();
            released.wait();  // hold the thread while the queue overflows
        }
        record(report);
    });
    watcher.SetReporting(true);
    ReadFile(scratch / "one.txt");
    ASSERT_EQ(entered.get_future().wait_for(Support::EventTimeout), std::future_status::ready);
    // Alternate files: identical events in a row are merged and would never fill the queue.
    for (long i = 0; i < limit + 100; ++i) {
        ReadFile(scratch / (i % 2 == 0 ? "one.txt" : "two.txt"));
    }
    // A folder made during the overflow must still be found, and one moved away and replaced by another of
    // its name must report only for the new one.
    Support::WriteFile(scratch / "late" / "f.txt", "f");
    Support::ScratchFolder elsewhere;
    std::filesystem::rename(scratch / "sub", elsewhere / "gone");
    Support::WriteFile(scratch / "sub" / "new.txt", "n");
    release.set_value();
    EXPECT_TRUE(ReadUntilReported(recorder, scratch / "late" / "f.txt", "late/f.txt"));
    EXPECT_TRUE(ReadUntilReported(recorder, scratch / "sub" / "new.txt", "sub/new.txt"));
    ReadFile(elsewhere / "gone" / "old.txt");
    EXPECT_TRUE(ReadUntilReported(recorder, scratch / "marker.txt", "marker.txt"));
    for (const auto& name : recorder.Names()) {
        EXPECT_NE(name, "sub/old.txt") << "a folder moved away still reports under its old place";
    }
    // What was put in place while the reports were lost is told by the folders whose listing changed.
    EXPECT_TRUE(recorder.WaitFor("", Support::EventTimeout, ChangeKind::Placed));
}

TEST(ChangeWatcherOverflow, IdleCostDoesNotGrowWithTheNumberOfFolders) {
    // Listing folders raises events, so a tree of a few thousand folders overflows the queue while it is
    // armed. What follows must settle: an idle tree costs no processor time, whatever its size.
    Support::ScratchFolder scratch;
    const auto root = scratch / "cache";
    int made = 0;
    for (const int count : {1000, 4500, 8192}) {
        // Folders in groups of 64, as a game's data lies in folders of folders; the tree grows row by row.
        for (int i = made; i < count; made = ++i) {
            std::filesystem::create_directories(root / ("g" + std::to_string(i / 64)) /
                                                std::to_string(i % 64));
        }
        const std::string last =
            "g" + std::to_string((count - 1) / 64) + "/" + std::to_string((count - 1) % 64);
        Support::WriteFile(root / last / "deep.txt", "deep");
        Support::WriteFile(root / "marker.txt", "m");
        Recorder recorder;
        ChangeWatcher watcher(root);
        watcher.SetChanged(recorder.Handler());
        watcher.SetReporting(true);
        // Reports keep their order: once a read made now is reported, what arming raised has been dealt with.
        ASSERT_TRUE(ReadUntilReported(recorder, root / "marker.txt", "marker.txt")) << count;

        const auto before = Support::ProcessorTicks(::getpid());
        std::this_thread::sleep_for(1s);
        const auto idle = *Support::ProcessorTicks(::getpid()) - *before;
        // A core kept busy would take every tick of that second; a bound this loose only tells idle from
        // busy.
        EXPECT_LE(idle, ::sysconf(_SC_CLK_TCK) / 4) << count << " folders, ticks in one idle second";

        // The deepest folder is still watched.
        EXPECT_TRUE(ReadUntilReported(recorder, root / last / "deep.txt", last + "/deep.txt")) << count;
    }
}

}  // namespace
