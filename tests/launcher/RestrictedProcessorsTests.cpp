// The thread pools under a CPU set narrower than the machine (taskset, a container's cpuset): sized by the
// processors the process may use, they run without the pool library's warning on standard error.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/Child.h"
#include "support/ProcessorPin.h"
#include "support/Scratch.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs the tests that use the install pool and the digest-check pool in a child of this test program, on
// one processor; returns its exit code and keeps its two output streams.
int RunPinnedChild(const fs::path& out, const fs::path& err) {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        environment.emplace_back(*variable);
    }
    const Support::ChildLaunch launch{
        {fs::read_symlink("/proc/self/exe").string(),
         "--gtest_filter=PackageManagerTest.ParallelInstallsRecordEveryPackageOnce:"
         "PackageManagerTest.InstallsRunAtMostOneBodyPerProcessorAndStartNoneAfterAFailure:"
         "IntegrityCheckTest.ManyEntriesKeepTheirPlaces"},
        environment,
        out,
        err};
    std::optional<Support::Child> child;
    {
        // The child takes the CPU set of the thread that starts it.
        const Support::ProcessorPin pin(1);
        child.emplace(launch);
    }
    return child->Wait(std::chrono::minutes(10)).value_or(-1);
}

TEST(RestrictedProcessorsTest, PoolsRunQuietlyOnOneProcessor) {
    Support::ScratchFolder scratch;
    const auto out = scratch / "stdout.txt";
    const auto err = scratch / "stderr.txt";
    const int exitCode = RunPinnedChild(out, err);
    const std::string output = Support::ReadText(out);
    EXPECT_EQ(exitCode, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 3 tests."), std::string::npos) << output;
    EXPECT_EQ(Support::ReadText(err), "");
}

}  // namespace
