// CalcHash on a 256 MiB file against the reference BLAKE3 tool on one thread (b3sum --num-threads 1), both
// over the same cached file and alternated in one run. Prints throughputs and the median of the per-round
// throughput ratios (goal: CalcHash at least 0.95 of the tool's), in wall time and in CPU time; CPU time is
// the steadier figure on a shared machine.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "common/LarkspurUtilities.h"
#include "support/Scratch.h"

// The process's environment, passed to posix_spawnp so that b3sum starts with the same variables
// as this benchmark.
extern char** environ;

namespace {

using Bench::Median;

using Clock = std::chrono::steady_clock;
// 256 << 20 is 268,435,456 bytes (256 MiB). The writer below adds exactly 1 MiB per pass, so 256
// passes reach it with no partial block.
constexpr std::size_t FileSize = 256u << 20;

// Runs b3sum on the file with its output on a pipe; returns the digest it printed.
std::string ReferenceDigest(const std::string& path) {
    // b3sum's standard output goes to this pipe. The parent reads from pipeFds[0], and the child
    // writes through pipeFds[1], which is duplicated onto its descriptor 1.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::string tool = "b3sum";
    std::string threads = "--num-threads";
    std::string one = "1";
    std::string noNames = "--no-names";
    std::string file = path;
    // posix_spawnp takes mutable char pointers, so each argument is first copied into a local
    // string whose data() can be handed over. The list ends with nullptr. With --no-names, the
    // tool prints only the digest.
    char* args[] = {tool.data(), threads.data(), one.data(), noNames.data(), file.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "b3sum", &actions, nullptr, args, environ) != 0) {
        std::fputs("cannot start b3sum (scripts/setup installs it)\n", stderr);
        std::exit(1);
    }
    // Next, the parent closes its own write end. If it kept that end open, the read loop would
    // never see end of file after b3sum exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string out;
    char buffer[256];
    ssize_t n;
    // The loop reads in 256-byte chunks until read returns 0 (end of file) or -1 (error). Whatever
    // arrived before that is kept.
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that was killed by a signal counts as a failure, just as a nonzero exit code does.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fputs("b3sum failed\n", stderr);
        std::exit(1);
    }
    // The digest is the text up to the first space or newline. For output "abc…\n", it is "abc…".
    // If neither character is found, npos keeps the whole output.
    return out.substr(0, out.find_first_of(" \n"));
}

}  // namespace

int main(int argc, char** argv) {
    using Corvane::LarkspurCommon::LarkspurUtilities;
    // A non-numeric or negative argument makes atoi give 0 or less, which max raises to 1. With no
    // argument there are 9 rounds.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;

    Support::ScratchFolder scratch;
    const std::string path = (scratch / "data.bin").string();
    {
        // The fixed seed makes the file the same on every run. The block scope closes the stream,
        // flushing the file to disk before anything hashes it.
        std::mt19937_64 random(42);
        std::vector<std::uint64_t> block(1 << 17);
        std::ofstream out(path, std::ios::binary);
        // Each pass writes 1 << 17 words of 8 bytes, which is 1 MiB.
        for (std::size_t written = 0; written < FileSize; written += block.size() * 8) {
            for (auto& word : block) {
                word = random();
            }
            out.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<std::streamsize>(block.size() * 8));
        }
    }

    // Warm the page cache and check both agree before timing anything.
    const std::string ours = LarkspurUtilities::CalcHash(path);
    // The timed tool runs also go through this function, so the tool's figure includes starting
    // the process and reading the pipe.
    const std::string reference = ReferenceDigest(path);
    if (ours != reference) {
        std::fprintf(stderr, "digests differ: %s vs %s\n", ours.c_str(), reference.c_str());
        return 1;
    }

    struct Timing {
        double wall;
        double cpu;
    };
    // Counts only the calling thread's CPU time, from CLOCK_THREAD_CPUTIME_ID.
    const auto ownCpu = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    // RUSAGE_CHILDREN covers only children that have been waited for. ReferenceDigest calls
    // waitpid before it returns, so the before/after difference is that one run of b3sum.
    const auto childCpu = [] {
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        const auto seconds = [](const timeval& t) {
            return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
        };
        return seconds(usage.ru_utime) + seconds(usage.ru_stime);
    };
    const auto runOurs = [&] {
        const double cpu = ownCpu();
        const auto start = Clock::now();
        LarkspurUtilities::CalcHash(path);
        return Timing{std::chrono::duration<double>(Clock::now() - start).count(), ownCpu() - cpu};
    };
    const auto runTool = [&] {
        const double cpu = childCpu();
        const auto start = Clock::now();
        ReferenceDigest(path);
        return Timing{std::chrono::duration<double>(Clock::now() - start).count(), childCpu() - cpu};
    };

    std::vector<double> ourWall, toolWall, wallRatio, cpuRatio;
    for (int i = 0; i < rounds; ++i) {
        Timing ours{};
        Timing tool{};
        if (i % 2 == 0) {
            ours = runOurs();
            tool = runTool();
        } else {
            tool = runTool();
            ours = runOurs();
        }
        ourWall.push_back(ours.wall);
        toolWall.push_back(tool.wall);
        // Throughput ratio: the tool's time over ours.
        wallRatio.push_back(tool.wall / ours.wall);
        // Both sides hash the same bytes, so the tool's time over ours is our throughput over the
        // tool's. For example, 0.19 s over 0.20 s gives 0.95, which just meets the goal.
        cpuRatio.push_back(tool.cpu / ours.cpu);
    }
    const double mib = static_cast<double>(FileSize) / (1 << 20);
    std::printf("rounds                          %d\n", rounds);
    // Throughput is 256 MiB divided by the median wall time. A median of 0.25 s prints 1024.0
    // MiB/s.
    std::printf("CalcHash                        median %.1f MiB/s\n", mib / Median(ourWall));
    std::printf("b3sum --num-threads 1           median %.1f MiB/s\n", mib / Median(toolWall));
    std::printf("ratio CalcHash / b3sum, CPU     %.3f (goal >= 0.95)\n", Median(cpuRatio));
    std::printf("ratio CalcHash / b3sum, wall    %.3f (goal >= 0.95)\n", Median(wallRatio));
    return 0;
}
