// The thread pools under a CPU set narrower than the machine (taskset, a container's cpuset): sized by the
// processors the process may use, they run without the pool library's warning on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ProcessorPin.h"
#include "support/Scratch.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
    const auto bytes = Support::ReadFile(path);
    return {bytes.begin(), bytes.end()};
}

// Runs the tests that use the install pool and the digest-check pool in a child of this test program, on
// one processor; returns its exit status and keeps its two output streams.
int RunPinnedChild(const fs::path& out, const fs::path& err) {
    const std::string program = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> arguments = {
        program,
        "--gtest_filter=PackageManagerTest.ParallelInstallsRecordEveryPackageOnce:"
        "PackageManagerTest.InstallsRunAtMostOneBodyPerProcessorAndStartNoneAfterAFailure:"
        "IntegrityCheckTest.ManyEntriesKeepTheirPlaces"};
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    int spawned = 0;
    {
        // The child takes the CPU set of the thread that starts it.
        const Support::ProcessorPin pin(1);
        spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << program;
        return -1;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

TEST(RestrictedProcessorsTest, PoolsRunQuietlyOnOneProcessor) {
    Support::ScratchFolder scratch;
    const auto out = scratch / "stdout.txt";
    const auto err = scratch / "stderr.txt";
    const int status = RunPinnedChild(out, err);
    const std::string output = Read(out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 3 tests."), std::string::npos) << output;
    EXPECT_EQ(Read(err), "");
}

}  // namespace
