// Opening a protected file costs its key derivation and almost nothing else. Measures a whole
// ReadEncryptedManifest against the bare PBKDF2-HMAC-SHA3-512 of 600000 iterations, alternating the two in
// one run, and prints the median of the per-round ratios (goal: at most 1.05), in wall time and in CPU time;
// CPU time is the steadier figure on a shared machine.
#include <openssl/evp.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchSupport.h"
#include "common/BuildPasswords.h"
#include "common/LarkspurUtilities.h"
#include "support/ProtectedFile.h"
#include "support/Scratch.h"

namespace {

using Bench::Median;

using Clock = std::chrono::steady_clock;

struct Timing {
    double wall;
    double cpu;
};

double ThreadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class F>
Timing Measure(F&& f) {
    const double cpu = ThreadCpu();
    const auto start = Clock::now();
    f();
    return {std::chrono::duration<double>(Clock::now() - start).count(), ThreadCpu() - cpu};
}

// A configuration of realistic size: a few hundred program files under digest check.
std::string SampleManifest() {
    std::string json =
        R"({"manifestVersion":8,"gameVersion":"1.0","bootInfo":{"gameName":"Bench"},"binFileList":[)";
    for (int i = 0; i < 300; ++i) {
        json += (i ? "," : "");
        json += R"({"fileName":"nwjs/lib/file)" + std::to_string(i) +
                R"(.bin","fileHash":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"})";
    }
    return json + "]}";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace Corvane::LarkspurCommon;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;

    Support::ScratchFolder scratch;
    const Support::Salt salt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const Support::Iv iv = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    const auto path = (scratch / "GameConfig.lkcf").string();
    Support::WriteFile(path,
                       Support::MakeProtectedFile(SampleManifest(), BuildPasswords::Manifest(), salt, iv));

    const auto password = BuildPasswords::Manifest();
    std::array<std::uint8_t, 32> key{};
    const auto bare = [&] {
        if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                              static_cast<int>(salt.size()), 600000, EVP_sha3_512(),
                              static_cast<int>(key.size()), key.data()) != 1) {
            std::fputs("PBKDF2 failed\n", stderr);
            std::exit(1);
        }
    };
    const auto open = [&] {
        if (LarkspurUtilities::ReadEncryptedManifest(path) == nullptr) {
            std::fputs("no record\n", stderr);
            std::exit(1);
        }
    };

    open();  // warm the file cache and the library
    std::vector<double> opens, bares, wallRatio, cpuRatio;
    for (int i = 0; i < rounds; ++i) {
        // Alternate, so drift in the machine's load falls on both alike.
        Timing o{};
        Timing b{};
        if (i % 2 == 0) {
            o = Measure(open);
            b = Measure(bare);
        } else {
            b = Measure(bare);
            o = Measure(open);
        }
        opens.push_back(o.wall);
        bares.push_back(b.wall);
        wallRatio.push_back(o.wall / b.wall);
        cpuRatio.push_back(o.cpu / b.cpu);
    }
    std::printf("rounds                      %d\n", rounds);
    std::printf("ReadEncryptedManifest       median %.4f s\n", Median(opens));
    std::printf("bare PBKDF2-HMAC-SHA3-512   median %.4f s\n", Median(bares));
    std::printf("ratio open / bare, CPU      %.4f (goal <= 1.05)\n", Median(cpuRatio));
    std::printf("ratio open / bare, wall     %.4f (goal <= 1.05)\n", Median(wallRatio));
    return 0;
}
