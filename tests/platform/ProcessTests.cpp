#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "ChildSupport.h"
#include "platform/Process.h"
#include "support/Scratch.h"
#include "support/Wait.h"

using Platform::Process;
using namespace std::chrono_literals;

namespace {

struct SplitCase {
    const char* line;
    std::vector<std::string> expected;
};

TEST(ProcessArguments, SplitLikeAWindowsCommandLine) {
    const std::vector<SplitCase> cases = {
        {"", {}},
        {"   \t  ", {}},
        {"a b c", {"a", "b", "c"}},
        {"  a \t b  ", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"ab\"c d\"e", {"abc de"}},
        {"\"unterminated arg", {"unterminated arg"}},
        // Backslashes are literal unless a quote follows them.
        {"a\\b c\\\\d", {"a\\b", "c\\\\d"}},
        {"C:\\dir\\ next", {"C:\\dir\\", "next"}},
        {"\\\\server\\share", {"\\\\server\\share"}},
        // 2n backslashes before a quote: n backslashes, and the quote groups.
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"\"tail\\\\\" next", {"tail\\", "next"}},
        {"\\\\\\\\\"x y\"", {"\\\\x y"}},
        // 2n+1 backslashes before a quote: n backslashes and a literal quote.
        {"a\\\"b", {"a\"b"}},
        {"\\\"a b\\\"", {"\"a", "b\""}},
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"\"C:\\path\\\" next\"", {"C:\\path\" next"}},
        // "" inside a quoted part is a literal quote, and the part goes on.
        {"\"a\"\"b\"", {"a\"b"}},
        {"\"a\"\"b c\"", {"a\"b c"}},
        {"\"\"\"\"", {"\""}},
        // The launcher's own kind of line: a double blank gives no empty argument.
        {"--nwapp=\"/tmp/x y/GameData\" --rqId=12 --rqTarget=fenwick  --tablet",
         {"--nwapp=/tmp/x y/GameData", "--rqId=12", "--rqTarget=fenwick", "--tablet"}},
        {"--save=\"/home/p/My Games/UserData\" --qload=3 ",
         {"--save=/home/p/My Games/UserData", "--qload=3"}},
        // Only blanks and tabs separate; text is passed through byte for byte.
        {"a\nb\u00a0c \u03a0\u03b1\u03b9\u03c7\u03bd\u03af\u03b4\u03b9",
         {"a\nb\u00a0c", "\u03a0\u03b1\u03b9\u03c7\u03bd\u03af\u03b4\u03b9"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.line);
        EXPECT_EQ(Process::SplitArguments(testCase.line), testCase.expected);
    }
}

// Starts the helper and waits for it to exit.
std::optional<int> RunHelper(const std::string& arguments) {
    Process process(Support::HelperPath(), arguments);
    process.Start();
    if (!process.WaitForExit(Support::EventTimeout)) {
        process.KillTree();
        return std::nullopt;
    }
    return process.ExitCode();
}

std::vector<std::string> SplitNul(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\0', begin)) != std::string::npos; begin = end + 1) {
        parts.push_back(text.substr(begin, end - begin));
    }
    return parts;
}

TEST(ProcessStart, ChildGetsTheSplitArgumentsWithoutAShell) {
    Support::ScratchFolder scratch;
    const auto out = scratch / "args.bin";
    // Shell syntax must arrive as plain text: nothing expands, nothing is run.
    const std::string tricky =
        "\"$HOME\" ; echo hi | cat * 'single' \"a b\" \"\" \\\"q\\\" C:\\dir\\ \"tail\\\\\" `id` $(id) "
        "\u03a0\u03b1\u03b9\u03c7\u03bd\u03af\u03b4\u03b9";
    EXPECT_EQ(RunHelper("args \"" + out.string() + "\" " + tricky), 0);
    const std::vector<std::string> expected = {
        "$HOME",  ";",    "echo",  "hi",
        "|",      "cat",  "*",     "'single'",
        "a b",    "",     "\"q\"", "C:\\dir\\",
        "tail\\", "`id`", "$(id)", "\u03a0\u03b1\u03b9\u03c7\u03bd\u03af\u03b4\u03b9"};
    EXPECT_EQ(SplitNul(Support::ReadText(out)), expected);
}

TEST(ProcessStart, ChildInheritsEnvironmentAndFolderWithNoSignalBlockedOrIgnored) {
    Support::ScratchFolder scratch;
    const auto out = scratch / "probe.txt";
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(scratch.Path());
    ::setenv("FENWICK_PROBE_VALUE", "inherited value", 1);
    // Block a signal in the starting thread, as a pool thread might; the child must not inherit the block.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    // The launcher ignores SIGPIPE, so that a closed output cannot end it, and SIGXFSZ, so that a file-size
    // limit cannot; the game must not inherit that.
    const auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
    const auto oldFileSize = std::signal(SIGXFSZ, SIG_IGN);
    const auto code = RunHelper(Support::JoinArguments({"probe", out.string(), "FENWICK_PROBE_VALUE"}));
    std::signal(SIGXFSZ, oldFileSize);
    std::signal(SIGPIPE, oldPipe);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::unsetenv("FENWICK_PROBE_VALUE");
    std::filesystem::current_path(previous);

    ASSERT_EQ(code, 0);
    const std::string text = Support::ReadText(out);
    EXPECT_NE(text.find("cwd=" + scratch.Path().string() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("var=inherited value\n"), std::string::npos) << text;
    EXPECT_NE(text.find("SigBlk:\t0000000000000000\n"), std::string::npos) << text;
    const auto ignored = text.find("SigIgn:\t");
    ASSERT_NE(ignored, std::string::npos) << text;
    const auto ignoredMask = std::stoull(text.substr(ignored + 8, 16), nullptr, 16);
    EXPECT_EQ(ignoredMask & (1ull << (SIGPIPE - 1)), 0u) << text;
    EXPECT_EQ(ignoredMask & (1ull << (SIGXFSZ - 1)), 0u) << text;
}

TEST(ProcessStart, FailuresAreErrors) {
    Support::ScratchFolder scratch;
    Support::WriteFile(scratch / "not-executable", "#!/bin/sh\nexit 0\n");
    struct Case {
        std::filesystem::path file;
        int error;
    };
    for (const auto& [file, error] :
         {Case{scratch / "missing", ENOENT}, Case{scratch / "not-executable", EACCES},
          Case{scratch.Path(), EACCES}}) {
        SCOPED_TRACE(file.string());
        Process process(file, "");
        try {
            process.Start();
            ADD_FAILURE() << "started";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), error) << e.what();
        }
        EXPECT_FALSE(process.HasExited());
        process.KillTree();  // never started: nothing to do
    }

    Process process(Support::HelperPath(), "exit 0");
    process.Start();
    EXPECT_THROW(process.Start(), std::logic_error);
    EXPECT_THROW(process.SetExited([] {}), std::logic_error);
    EXPECT_TRUE(process.WaitForExit(Support::EventTimeout));
}

TEST(ProcessExit, ReportedOnceOnAThreadOfItsOwnWithTheExitCode) {
    std::atomic<int> reports{0};
    std::promise<std::thread::id> reportThread;
    {
        Process process(Support::HelperPath(), "exit 7");
        process.SetExited([&] {
            if (reports.fetch_add(1) == 0) {
                reportThread.set_value(std::this_thread::get_id());
            }
        });
        process.Start();
        EXPECT_GT(process.Id(), 0);
        auto future = reportThread.get_future();
        ASSERT_EQ(future.wait_for(Support::EventTimeout), std::future_status::ready);
        EXPECT_NE(future.get(), std::this_thread::get_id());
        EXPECT_TRUE(process.HasExited());
        EXPECT_EQ(process.ExitCode(), 7);
    }
    EXPECT_EQ(reports.load(), 1);
}

TEST(ProcessExit, HandlerMayCallBackIntoTheProcess) {
    std::promise<std::string> seen;
    Process process(Support::HelperPath(), "exit 3");
    process.SetExited([&] {
        process.KillTree();  // the tree is gone already: no effect, no deadlock
        const bool waited = process.WaitForExit(0ms);
        seen.set_value(std::to_string(process.HasExited()) + std::to_string(waited) + " " +
                       std::to_string(process.ExitCode().value_or(-1)) + " " +
                       std::to_string(process.Id() > 0));
    });
    process.Start();
    auto future = seen.get_future();
    ASSERT_EQ(future.wait_for(Support::EventTimeout), std::future_status::ready);
    EXPECT_EQ(future.get(), "11 3 1");
}

TEST(ProcessExit, HandlerMayBlockWhileOthersUseTheProcess) {
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future();
    std::atomic<bool> finished{false};
    auto process = std::make_unique<Process>(Support::HelperPath(), "exit 0");
    process->SetExited([&] {
        entered.set_value();
        released.wait();
        finished = true;
    });
    process->Start();
    ASSERT_EQ(entered.get_future().wait_for(Support::EventTimeout), std::future_status::ready);
    EXPECT_TRUE(process->HasExited());
    EXPECT_TRUE(process->WaitForExit(0ms));
    EXPECT_EQ(process->ExitCode(), 0);
    process->KillTree();
    // The destructor waits for the running handler, so it finishes before the object goes.
    EXPECT_TRUE(Support::DestructionWaitsForHandler([&] { process.reset(); }, [&] { release.set_value(); }));
    EXPECT_TRUE(finished.load());
}

TEST(ProcessExit, HandlerMayDestroyTheProcess) {
    std::promise<void> done;
    auto process = std::make_unique<Process>(Support::HelperPath(), "exit 0");
    process->SetExited([&] {
        process.reset();
        done.set_value();
    });
    process->Start();
    ASSERT_EQ(done.get_future().wait_for(Support::EventTimeout), std::future_status::ready);
    EXPECT_EQ(process, nullptr);
}

// A handle on a process that is not our child, readable once it has ended.
class Watch {
public:
    explicit Watch(int pid) : fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
    ~Watch() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    bool Valid() const { return fd_ >= 0; }
    bool Ended(std::chrono::milliseconds timeout) const {
        pollfd fd{fd_, POLLIN, 0};
        return ::poll(&fd, 1, static_cast<int>(timeout.count())) == 1;
    }

private:
    int fd_;
};

TEST(ProcessExit, DestroyedBeforeExitNeverReports) {
    Support::ScratchFolder scratch;
    Support::ReportPipe pipe(scratch / "reports");
    const std::string marker = Support::UniqueMarker();
    Support::MarkedProcessesReaper reaper(marker);
    std::atomic<int> reports{0};
    int pid = 0;
    {
        Process process(Support::HelperPath(),
                        Support::JoinArguments({"tree", pipe.Path().string(), "0", "0", marker}));
        process.SetExited([&] { ++reports; });
        process.Start();
        ASSERT_TRUE(pipe.ReadLine());
        pid = process.Id();
    }
    Watch child(pid);
    ASSERT_TRUE(child.Valid());
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(child.Ended(Support::EventTimeout));
    // The destroyed object's waiter still reaps the child, so no zombie is left behind.
    EXPECT_TRUE(Support::WaitUntil([&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }));
    EXPECT_EQ(reports.load(), 0);
}

TEST(ProcessIdentity, OwnIdAndNameWithoutExtension) {
    EXPECT_EQ(Process::CurrentId(), ::getpid());
    EXPECT_EQ(Process::CurrentName(), "platform_tests");

    // The same program under a name with blanks and an extension.
    Support::ScratchFolder scratch;
    const auto copy = scratch / "Game Runtime.x86_64";
    std::filesystem::copy_file(Support::HelperPath(), copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    const auto out = scratch / "name.txt";
    Process process(copy, Support::JoinArguments({"name", out.string()}));
    process.Start();
    ASSERT_TRUE(process.WaitForExit(Support::EventTimeout));
    ASSERT_EQ(process.ExitCode(), 0);
    EXPECT_EQ(Support::ReadText(out), "Game Runtime\n" + std::to_string(process.Id()) + "\n");
}

// Starts a tree of helpers and collects the ids they report.
std::vector<int> ReadIds(Support::ReportPipe& pipe, int count) {
    std::vector<int> ids;
    for (int i = 0; i < count; ++i) {
        const auto line = pipe.ReadLine();
        if (!line) {
            break;
        }
        ids.push_back(std::stoi(*line));
    }
    return ids;
}

// A request to end (a closing session, a closed terminal, Ctrl+C) reaches a child that watches for it as a
// readable descriptor, not as the end of the process; once the child is gone, signalling it does nothing.
TEST(ProcessSignal, TerminationRequestsArriveAsReadableBytes) {
    Support::ScratchFolder scratch;
    Support::ReportPipe pipe(scratch / "reports");
    Process process(Support::HelperPath(), Support::JoinArguments({"requests", pipe.Path().string(), "3"}));
    process.Start();
    ASSERT_EQ(pipe.ReadLine(), "ready");
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        process.Signal(signal);
        EXPECT_EQ(pipe.ReadLine(), std::to_string(signal));
    }
    ASSERT_TRUE(process.WaitForExit(Support::EventTimeout));
    EXPECT_EQ(process.ExitCode(), 0);
    process.Signal(SIGKILL);
    EXPECT_EQ(process.ExitCode(), 0);
}

TEST(ProcessKillTree, EndsTheChildWithEveryDescendant) {
    Support::ScratchFolder scratch;
    Support::ReportPipe pipe(scratch / "reports");
    const std::string marker = Support::UniqueMarker();
    Support::MarkedProcessesReaper reaper(marker);
    std::promise<void> exited;
    Process process(Support::HelperPath(),
                    Support::JoinArguments({"tree", pipe.Path().string(), "2", "2", marker}));
    process.SetExited([&] { exited.set_value(); });
    process.Start();
    // Depth 2, two children each: the child, two children, four grandchildren.
    const auto ids = ReadIds(pipe, 7);
    ASSERT_EQ(ids.size(), 7u);
    std::vector<std::unique_ptr<Watch>> watches;
    for (const int id : ids) {
        watches.push_back(std::make_unique<Watch>(id));
        ASSERT_TRUE(watches.back()->Valid());
    }

    process.KillTree();

    ASSERT_EQ(exited.get_future().wait_for(Support::EventTimeout), std::future_status::ready);
    EXPECT_EQ(process.ExitCode(), 128 + SIGKILL);
    EXPECT_TRUE(Support::WaitUntil([&] {
        for (const auto& watch : watches) {
            if (!watch->Ended(0ms)) {
                return false;
            }
        }
        return true;
    }));
    EXPECT_TRUE(Support::LiveProcessesWith(marker).empty());
}

TEST(ProcessKillTree, EndsATreeThatKeepsStartingChildren) {
    Support::ScratchFolder scratch;
    Support::ReportPipe pipe(scratch / "reports");
    const std::string marker = Support::UniqueMarker();
    Support::MarkedProcessesReaper reaper(marker);
    Process process(Support::HelperPath(), Support::JoinArguments({"churn", pipe.Path().string(), marker}));
    process.Start();
    // The lasting subtree (three processes) and the churning child itself have all reported.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(pipe.ReadLine());
    }
    // At least those four; a churning child caught before its exec still carries the marker too.
    ASSERT_GE(Support::LiveProcessesWith(marker).size(), 4u);

    process.KillTree();

    EXPECT_TRUE(process.WaitForExit(Support::EventTimeout));
    EXPECT_TRUE(Support::WaitUntil([&] { return Support::LiveProcessesWith(marker).empty(); }))
        << Support::LiveProcessesWith(marker).size() << " processes survived";
}

TEST(ProcessKillTree, SparesProcessesOutsideTheTree) {
    Support::ScratchFolder scratch;
    Support::ReportPipe pipe(scratch / "reports");
    const std::string targetMarker = Support::UniqueMarker();
    const std::string bystanderMarker = Support::UniqueMarker();
    Support::MarkedProcessesReaper targetReaper(targetMarker);
    Support::MarkedProcessesReaper bystanderReaper(bystanderMarker);
    Process target(Support::HelperPath(),
                   Support::JoinArguments({"tree", pipe.Path().string(), "1", "1", targetMarker}));
    Process bystander(Support::HelperPath(),
                      Support::JoinArguments({"tree", pipe.Path().string(), "1", "1", bystanderMarker}));
    target.Start();
    bystander.Start();
    const auto ids = ReadIds(pipe, 4);
    ASSERT_EQ(ids.size(), 4u);

    target.KillTree();
    ASSERT_TRUE(target.WaitForExit(Support::EventTimeout));
    target.KillTree();  // again, after the exit: nothing happens

    EXPECT_TRUE(Support::WaitUntil([&] { return Support::LiveProcessesWith(targetMarker).empty(); }));
    EXPECT_EQ(Support::LiveProcessesWith(bystanderMarker).size(), 2u);
    EXPECT_FALSE(bystander.HasExited());
    bystander.KillTree();
    EXPECT_TRUE(bystander.WaitForExit(Support::EventTimeout));
}

}  // namespace
