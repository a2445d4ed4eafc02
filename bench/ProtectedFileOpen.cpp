// Opening a protected file costs its key derivation and almost nothing else. Measures a whole
// ReadEncryptedManifest against the bare PBKDF2-HMAC-SHA3-512 of 600000 iterations, alternating the two in one
// run, and prints the ratio of the medians (goal: at most 1.05).
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/BuildPasswords.h"
#include "common/LarkspurUtilities.h"
#include "support/ProtectedFile.h"
#include "support/Scratch.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <class F>
double Seconds(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A configuration of realistic size: a few hundred program files under digest check.
std::string SampleManifest() {
    std::string json = R"({"manifestVersion":8,"gameVersion":"1.0","bootInfo":{"gameName":"Bench"},"binFileList":[)";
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
    Support::WriteFile(path, Support::MakeProtectedFile(SampleManifest(), BuildPasswords::Manifest(), salt, iv));

    const auto password = BuildPasswords::Manifest();
    std::array<std::uint8_t, 32> key{};
    const auto bare = [&] {
        if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                              static_cast<int>(salt.size()), 600000, EVP_sha3_512(), static_cast<int>(key.size()),
                              key.data()) != 1) {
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
    std::vector<double> opens;
    std::vector<double> bares;
    for (int i = 0; i < rounds; ++i) {
        // Alternate, so drift in the machine's load falls on both alike.
        if (i % 2 == 0) {
            opens.push_back(Seconds(open));
            bares.push_back(Seconds(bare));
        } else {
            bares.push_back(Seconds(bare));
            opens.push_back(Seconds(open));
        }
    }
    const double openMedian = Median(opens);
    const double bareMedian = Median(bares);
    std::printf("rounds                      %d\n", rounds);
    std::printf("ReadEncryptedManifest       median %.4f s\n", openMedian);
    std::printf("bare PBKDF2-HMAC-SHA3-512   median %.4f s\n", bareMedian);
    std::printf("ratio open / bare           %.4f (goal <= 1.05)\n", openMedian / bareMedian);
    return 0;
}
