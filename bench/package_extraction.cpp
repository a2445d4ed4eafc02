// Full extraction and incremental update of a game-like package, against the command-line peers in the same
// run: `brotli -dc | tar -x` for a plain package and `openssl enc -d | brotli -dc | tar -x` for an encrypted
// one. Every measured run is a child process, so its peak memory (ru_maxrss) is its own.
//
//   bench_package_extraction [runs]
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "packages/PackageReader.h"
#include "packages/PackageUtilities.h"
#include "support/PackageWriter.h"
#include "support/Scratch.h"

namespace fs = std::filesystem;

namespace {

constexpr char Password[] = "bench päckage password";
constexpr char IvText[] = "bench iv text";

struct Rng {
    std::uint64_t state;
    std::uint64_t Next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::size_t Around(std::size_t average) { return average / 5 + Next() % (average * 8 / 5); }
};

struct Corpus {
    std::vector<std::string> names;
    std::uintmax_t bytes = 0;
};

void WriteRandom(const fs::path& path, std::size_t size, Rng& rng) {
    std::vector<std::uint64_t> words((size + 7) / 8);
    for (auto& w : words) {
        w = rng.Next();
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(size));
}

void WriteText(const fs::path& path, std::size_t size, Rng& rng, bool json) {
    static const char* words[] = {"function",  "return", "var",   "this",     "Game_Actor", "prototype",
                                  "param",     "window", "const", "\"name\"", "\"id\"",     "\"note\"",
                                  "true",      "false",  "null",  "update",   "Sprite",     "Bitmap",
                                  "Scene_Map", "{",      "}"};
    std::string text;
    text.reserve(size + 64);
    while (text.size() < size) {
        const auto count = 3 + rng.Next() % 9;
        for (std::uint64_t i = 0; i < count; ++i) {
            text += words[rng.Next() % (sizeof words / sizeof words[0])];
            text += json ? ", " : " ";
        }
        text += json ? std::to_string(rng.Next() % 100000) + ",\n" : ";\n";
    }
    text.resize(size);
    std::ofstream(path, std::ios::binary) << text;
}

// About 250 MB in about 1600 files: pictures and audio are incompressible, scripts and data are text.
Corpus MakeCorpus(const fs::path& root) {
    struct Kind {
        const char* folder;
        const char* extension;
        int count;
        std::size_t average;
        bool text;
        bool json;
    };
    const Kind kinds[] = {
        {"img/pictures", ".png", 300, 150000, false, false},
        {"img/characters", ".png", 300, 60000, false, false},
        {"img/faces", ".png", 200, 40000, false, false},
        {"audio/bgm", ".ogg", 80, 1800000, false, false},
        {"audio/se", ".ogg", 200, 60000, false, false},
        {"js/plugins", ".js", 300, 50000, true, false},
        {"data", ".json", 220, 30000, true, true},
    };
    Rng rng{42};
    Corpus corpus;
    for (const auto& kind : kinds) {
        fs::create_directories(root / kind.folder);
        for (int i = 0; i < kind.count; ++i) {
            const std::string name =
                std::string(kind.folder) + "/" + kind.folder[0] + std::to_string(i) + kind.extension;
            const std::size_t size = rng.Around(kind.average);
            if (kind.text) {
                WriteText(root / name, size, rng, kind.json);
            } else {
                WriteRandom(root / name, size, rng);
            }
            corpus.names.push_back(name);
            corpus.bytes += size;
        }
    }
    return corpus;
}

struct Result {
    double seconds;
    long maxRssKiB;
};

Result RunChild(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(args[0], args.data());
        std::perror("execv");
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << "child failed: " << argv.back() << "\n";
        std::exit(1);
    }
    return {seconds, usage.ru_maxrss};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (auto b : bytes) {
        text += "0123456789abcdef"[b >> 4];
        text += "0123456789abcdef"[b & 15];
    }
    return text;
}

long CurrentRssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

std::string Self() {
    return fs::read_symlink("/proc/self/exe").string();
}

int ChildMain(int argc, char** argv) {
    const std::string mode = argv[1];
    const std::string password = argc > 4 ? argv[4] : "";
    const std::string iv = argc > 5 ? argv[5] : "";
    try {
        if (mode == "--extract") {
            Tessel::Package::Core::PackageUtilities::DecompressPackageToFolderAsync(argv[2], argv[3],
                                                                                    password, iv)
                .get();
        } else {
            Tessel::Package::Core::Managers::PackageReader(argv[2], password, iv)
                .UpdateFromArchiveAsync(argv[3])
                .get();
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    return 0;
}

struct Series {
    std::vector<double> seconds;
    long maxRss = 0;
    void Add(const Result& r) {
        seconds.push_back(r.seconds);
        maxRss = std::max(maxRss, r.maxRssKiB);
    }
};

void Print(const char* label, const Series& s) {
    std::printf("  %-34s median %7.3f s   peak RSS %7.1f MiB\n", label, Median(s.seconds), s.maxRss / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && (std::strcmp(argv[1], "--extract") == 0 || std::strcmp(argv[1], "--update") == 0)) {
        return ChildMain(argc, argv);
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    Support::ScratchFolder scratch;
    const auto source = scratch / "corpus";
    const auto corpus = MakeCorpus(source);
    std::vector<Support::PackageEntry> entries;
    for (const auto& name : corpus.names) {
        entries.push_back(Support::PackageEntry::FromDisk(name, source / name));
    }
    const auto plain = scratch / "plain.pak";
    const auto encrypted = scratch / "encrypted.pak";
    {
        const auto tar = Support::MakeTar(entries, Support::TarForm::Pax);
        Support::WriteFile(plain, Support::PackTar(tar, "", "", 9));
        Support::WriteFile(encrypted, Support::PackTar(tar, Password, IvText, 9));
    }
    fs::remove_all(source);
    std::printf("corpus: %zu files, %.1f MB; package %.1f MB (Brotli quality 9)\n", corpus.names.size(),
                corpus.bytes / 1e6, fs::file_size(plain) / 1e6);
    // A forked child's peak RSS starts from the parent's, so give the corpus memory back before any run.
    ::malloc_trim(0);
    std::printf("resident memory of this process before the runs: %.1f MiB (a floor for every peak below)\n",
                CurrentRssKiB() / 1024.0);
    const auto key = Support::DerivePackageKey(Password, IvText);
    const std::string self = Self();
    const auto destination = scratch / "out";

    Series ours, peer, oursEnc, peerEnc, updateSame, updateTenth, fullForUpdate;
    for (int run = 0; run < runs; ++run) {
        auto fresh = [&] {
            fs::remove_all(destination);
            fs::create_directories(destination);
        };
        // Alternate the order so that neither side always runs on a warmer machine.
        auto runOurs = [&] {
            fresh();
            ours.Add(RunChild({self, "--extract", plain.string(), destination.string()}));
        };
        auto runPeer = [&] {
            fresh();
            peer.Add(
                RunChild({"/bin/sh", "-c",
                          "brotli -dc '" + plain.string() + "' | tar -x -C '" + destination.string() + "'"}));
        };
        auto runOursEnc = [&] {
            fresh();
            oursEnc.Add(
                RunChild({self, "--extract", encrypted.string(), destination.string(), Password, IvText}));
        };
        auto runPeerEnc = [&] {
            fresh();
            peerEnc.Add(RunChild({"/bin/sh", "-c",
                                  "openssl enc -d -aes-256-cbc -K " + Hex(key.key) + " -iv " + Hex(key.iv) +
                                      " -in '" + encrypted.string() + "' | brotli -dc | tar -x -C '" +
                                      destination.string() + "'"}));
        };
        if (run % 2 == 0) {
            runOurs(), runPeer(), runOursEnc(), runPeerEnc();
        } else {
            runPeer(), runOurs(), runPeerEnc(), runOursEnc();
        }
        // Updates: an unchanged tree, then one where every tenth file has other content of the same size.
        fresh();
        fullForUpdate.Add(RunChild({self, "--extract", plain.string(), destination.string()}));
        updateSame.Add(RunChild({self, "--update", plain.string(), destination.string()}));
        for (std::size_t i = 0; i < corpus.names.size(); i += 10) {
            const auto path = destination / corpus.names[i];
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            char c = 0;
            file.read(&c, 1);
            file.seekp(0);
            c = static_cast<char>(c ^ 0x5A);
            file.write(&c, 1);
        }
        updateTenth.Add(RunChild({self, "--update", plain.string(), destination.string()}));
    }
    fs::remove_all(destination);

    std::printf("medians of %d runs:\n", runs);
    Print("extract, plain", ours);
    Print("brotli -dc | tar -x", peer);
    Print("extract, encrypted", oursEnc);
    Print("openssl | brotli -dc | tar -x", peerEnc);
    Print("full extraction (update baseline)", fullForUpdate);
    Print("update, unchanged tree", updateSame);
    Print("update, a tenth changed", updateTenth);
    std::printf("ratios (goal: extraction at most 0.90 of the peer, peak RSS at most 32 MiB):\n");
    std::printf("  plain      %.3f\n", Median(ours.seconds) / Median(peer.seconds));
    std::printf("  encrypted  %.3f\n", Median(oursEnc.seconds) / Median(peerEnc.seconds));
    std::printf("  update unchanged / full extraction   %.3f\n",
                Median(updateSame.seconds) / Median(fullForUpdate.seconds));
    std::printf("  update tenth changed / full extraction %.3f\n",
                Median(updateTenth.seconds) / Median(fullForUpdate.seconds));
    return 0;
}
