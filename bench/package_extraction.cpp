// Full extraction and incremental update of packages, against the command-line peers in the same run:
// `brotli -dc | tar -x` for a plain package and `openssl enc -d | brotli -dc | tar -x` for an encrypted one,
// and against a full extraction for the update. Every measured run is a child process started without
// copying this one, so its peak memory (ru_maxrss) is its own.
//
//   bench_package_extraction [runs] [game] [small] [flushed] [large] [deep]
//
// game: a game-like corpus of about 250 MB; small: 100,000 files of 1-4 KB; flushed: the same files, each
// round starting with the disk's writeback done (sync), on every processor and pinned to two, with user and
// system seconds apart; large: the update's peak memory with one entry of 64 MiB and of 1 GiB; deep: 2,000
// files 2,100 folders down against the same files in a shallow folder. Without names, all five. Run it under
// `taskset -c 0,1` as well: the extraction's threads are sized by the processors it may use.
#include <malloc.h>
#include <spawn.h>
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
#include "packages/TarArchiveReader.h"
#include "platform/BrotliDecodeStream.h"
#include "platform/FileStream.h"
#include "platform/FolderRemoval.h"
#include "platform/Hex.h"
#include "support/DeepTree.h"
#include "support/PackageWriter.h"
#include "support/Scratch.h"

namespace fs = std::filesystem;

namespace {

// Passed to the --extract child as its fourth and fifth arguments for the encrypted package, and
// to DerivePackageKey so that the openssl peer decrypts the same file.
constexpr char Password[] = "bench päckage password";
constexpr char IvText[] = "bench iv text";

// A fixed seed yields the same sequence on every run, so each corpus, size and package comes out
// identical from one benchmark run to the next.
struct Rng {
    std::uint64_t state;
    std::uint64_t Next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Returns a size from average/5 up to average/5 + average*8/5 - 1, spread evenly around
    // average. For average 150000 that is 30000 + Next() % 240000, so 30000 to 269999. average
    // must be at least 1, or the modulo divides by zero.
    std::size_t Around(std::size_t average) { return average / 5 + Next() % (average * 8 / 5); }
};

struct Corpus {
    std::vector<std::string> names;
    std::uintmax_t bytes = 0;
};

// Generates whole 8-byte words and writes exactly size bytes of them. For size 13, two words (16
// bytes) are generated and 13 are written. The content is random, so Brotli cannot shrink it, like
// the pictures and audio it stands for.
void WriteRandom(const fs::path& path, std::size_t size, Rng& rng) {
    std::vector<std::uint64_t> words((size + 7) / 8);
    for (auto& w : words) {
        w = rng.Next();
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(size));
}

// Writes lines of 3 to 11 words from the fixed list, each line ending in a number and ",\n" for
// JSON or in ";\n" otherwise. The text overshoots size, then is cut back to exactly size bytes, so
// Corpus::bytes matches the files on disk.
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
    // count is the number of files in a folder, average their mean size in bytes, text chooses
    // WriteText over WriteRandom, and json chooses WriteText's JSON-like separators.
    struct Kind {
        const char* folder;
        const char* extension;
        int count;
        std::size_t average;
        bool text;
        bool json;
    };
    // Counts sum to 1600 files. The expected sizes are 45 + 18 + 8 + 144 + 12 + 15 + 6.6 MB =
    // 248.6 MB, the "about 250 MB" above.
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
            // The file name repeats the folder's first character before the index, e.g.
            // "img/pictures/i0.png" or "audio/bgm/a3.ogg". Indices restart for each kind, but the
            // folder keeps the names apart.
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

// maxRssKiB is -1 when the child left no peak file, as the shell pipelines do.
struct Result {
    double seconds;
    long maxRssKiB;
    double userSeconds = 0;
    double systemSeconds = 0;
};

// Our own runs leave their peak (VmHWM, which starts afresh at exec) here; a spawned child's ru_maxrss would
// start from this process's.
const char* const PeakFileVariable = "FENWICK_BENCH_PEAK_FILE";

// Returns 0 when the file cannot be opened or does not start with a number.
long ReadPeak(const fs::path& file) {
    std::ifstream in(file);
    long kib = 0;
    in >> kib;
    return kib;
}

// Runs in a child at the end of a successful ChildMain. It writes the number after "VmHWM:"
// (kibibytes, as /proc reports it) to the file named by the environment. It does nothing when the
// variable is unset, e.g. when child mode is started by hand.
void WritePeak() {
    const char* file = std::getenv(PeakFileVariable);
    if (file == nullptr) {
        return;
    }
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            std::ofstream(file) << std::atol(line.c_str() + 6);
        }
    }
}

// Starts argv[0] with this process's environment, so children inherit the peak-file variable. Wall
// time runs from just before the spawn until wait4 returns. Any spawn failure or nonzero exit ends
// the whole benchmark, and argv.back() names the failing case in the message.
Result RunChild(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // posix_spawn does not search PATH, so every argv[0] handed here is an absolute path: Self(),
    // /bin/sh or /usr/bin/taskset.
    if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        std::perror("posix_spawn");
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << "child failed: " << argv.back() << "\n";
        std::exit(1);
    }
    long peak = -1;
    // The peak file is deleted after reading, so a later run that writes none (a pipeline) cannot
    // pick up a stale value and reports -1 instead.
    if (const char* file = std::getenv(PeakFileVariable); file != nullptr && fs::exists(file)) {
        peak = ReadPeak(file);
        fs::remove(file);
    }
    const auto toSeconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {seconds, peak, toSeconds(usage.ru_utime), toSeconds(usage.ru_stime)};
}

// Takes a copy and sorts it. An odd count returns the middle value; an even count averages the two
// middle values, e.g. {1, 3, 4, 9} gives 3.5. values must not be empty.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The running executable's own path, so every measured extraction reruns this same program in
// child mode.
std::string Self() {
    return fs::read_symlink("/proc/self/exe").string();
}

// argv[2] is the package and argv[3] the destination. Password and iv come from the fourth and
// fifth arguments when present, and are empty for a plain package. Every mode other than --read
// and --extract is taken as the update. Exceptions turn into exit status 1, which RunChild treats
// as failure.
int ChildMain(int argc, char** argv) {
    const std::string mode = argv[1];
    const std::string password = argc > 4 ? argv[4] : "";
    const std::string iv = argc > 5 ? argv[5] : "";
    try {
        if (mode == "--read") {
            // Decompression and the tar layer alone, every byte read and dropped: the floor under both
            // the extraction and the update of a plain package.
            Tessel::Package::Core::TarArchiveReader reader(
                std::make_unique<Platform::BrotliDecodeStream>(std::make_unique<Platform::FileStream>(
                    argv[2], Tessel::Package::Core::Managers::PackageReader::ReadBufferSize)));
            Tessel::Package::Core::TarDataBlock block;
            // Walks every entry and reads all of its blocks into the same block object, so only
            // the decompression and tar work is timed.
            while (reader.Next()) {
                while (reader.ReadBlock(block)) {
                }
            }
        } else if (mode == "--extract") {
            // get() waits for the asynchronous work, so WritePeak below reads the peak only after
            // the extraction has finished.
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
    WritePeak();
    return 0;
}

// maxRss starts at -1 and stays there only if every added result lacked a peak; Print relies on
// that to leave the memory column out.
struct Series {
    std::vector<double> seconds;
    std::vector<double> user;
    std::vector<double> system;
    long maxRss = -1;
    void Add(const Result& r) {
        seconds.push_back(r.seconds);
        user.push_back(r.userSeconds);
        system.push_back(r.systemSeconds);
        maxRss = std::max(maxRss, r.maxRssKiB);
    }
};

void Print(const char* label, const Series& s) {
    if (s.maxRss < 0) {
        std::printf("  %-34s median %7.3f s\n", label, Median(s.seconds));
        return;
    }
    std::printf("  %-34s median %7.3f s   peak RSS %7.1f MiB\n", label, Median(s.seconds), s.maxRss / 1024.0);
}

// Ratio of the two medians; below 1 means a finished faster than b.
double Ratio(const Series& a, const Series& b) {
    return Median(a.seconds) / Median(b.seconds);
}

// Runs a and b in turn, the order alternating so that neither side always runs on a warmer machine.
template <typename A, typename B>
void Paired(int run, A a, B b) {
    if (run % 2 == 0) {
        a(), b();
    } else {
        b(), a();
    }
}

// Removes the folder and recreates it empty, so every extraction starts from an empty destination.
void Fresh(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
}

std::vector<std::string> Extract(const fs::path& package, const fs::path& destination) {
    return {Self(), "--extract", package.string(), destination.string()};
}

std::vector<std::string> UpdateArgs(const fs::path& package, const fs::path& destination) {
    return {Self(), "--update", package.string(), destination.string()};
}

// Runs the peer through /bin/sh, so the shell's own start falls within its measured time.
std::vector<std::string> Pipeline(const fs::path& package, const fs::path& destination) {
    return {"/bin/sh", "-c",
            "brotli -dc '" + package.string() + "' | tar -x -C '" + destination.string() + "'"};
}

// Changes the first byte of every tenth file, keeping its size.
void ChangeATenth(const fs::path& root, const std::vector<std::string>& names) {
    // Touches indices 0, 10, 20 and so on, which is 160 files of the game corpus and 10,000 of the
    // small one.
    for (std::size_t i = 0; i < names.size(); i += 10) {
        std::fstream file(root / names[i], std::ios::in | std::ios::out | std::ios::binary);
        char c = 0;
        file.read(&c, 1);
        // A file stream has one position for reading and writing, so it must seek back to 0 before
        // writing over the byte just read.
        file.seekp(0);
        // XOR with a nonzero value always changes the byte, so every touched file differs from its
        // package entry while keeping its size.
        c = static_cast<char>(c ^ 0x5A);
        file.write(&c, 1);
    }
}

// The update against a full extraction: a full extraction into a fresh folder, an update of that unchanged
// tree, then an update after a tenth of the files changed; beside them, reading the package alone, which
// neither can beat.
struct UpdateSeries {
    Series full, same, tenth, read;

    // The order matters: the unchanged update needs the tree the full extraction just left, and
    // the tenth-changed update needs the edits ChangeATenth made after it.
    void Round(const fs::path& package, const fs::path& destination, const std::vector<std::string>& names) {
        // --read ignores the destination, but main dispatches to child mode only with at least
        // four arguments, so the destination is passed anyway.
        read.Add(RunChild({Self(), "--read", package.string(), destination.string()}));
        Fresh(destination);
        full.Add(RunChild(Extract(package, destination)));
        same.Add(RunChild(UpdateArgs(package, destination)));
        ChangeATenth(destination, names);
        tenth.Add(RunChild(UpdateArgs(package, destination)));
    }

    void PrintMedians() const {
        Print("full extraction (update baseline)", full);
        Print("update, unchanged tree", same);
        Print("update, a tenth changed", tenth);
        Print("reading the package alone", read);
    }

    void PrintRatios() const {
        // The goals are only printed beside the ratios; nothing here checks them.
        std::printf("  update unchanged / full extraction     %.3f (goal at most 0.80)\n", Ratio(same, full));
        std::printf("  update tenth changed / full extraction %.3f (goal at most 1.00)\n",
                    Ratio(tenth, full));
        std::printf("  reading alone / full extraction        %.3f (the floor of both ratios)\n",
                    Ratio(read, full));
    }
};

void GameCorpus(const Support::ScratchFolder& scratch, int runs) {
    const auto source = scratch / "corpus";
    const auto corpus = MakeCorpus(source);
    std::vector<Support::PackageEntry> entries;
    for (const auto& name : corpus.names) {
        entries.push_back(Support::PackageEntry::FromDisk(name, source / name));
    }
    const auto plain = scratch / "plain.pak";
    const auto encrypted = scratch / "encrypted.pak";
    {
        // The tar image is built once and packed twice at Brotli quality 9, so both packages carry
        // the same entries. The block ends before the timed runs start.
        const auto tar = Support::MakeTar(entries, Support::TarForm::Pax);
        Support::WriteFile(plain, Support::PackTar(tar, "", "", 9));
        Support::WriteFile(encrypted, Support::PackTar(tar, Password, IvText, 9));
    }
    // The source tree is deleted once packed; only the packages are needed from here on.
    fs::remove_all(source);
    std::printf("game corpus: %zu files, %.1f MB; package %.1f MB (Brotli quality 9)\n", corpus.names.size(),
                corpus.bytes / 1e6, fs::file_size(plain) / 1e6);
    // The derived key and iv are handed to openssl as lowercase hex through -K and -iv, so the
    // peer decrypts the same encrypted package without its own key derivation.
    const auto key = Support::DerivePackageKey(Password, IvText);
    const auto destination = scratch / "out";

    Series ours, peer, oursEnc, peerEnc;
    UpdateSeries update;
    for (int run = 0; run < runs; ++run) {
        Paired(
            run, [&] { Fresh(destination), ours.Add(RunChild(Extract(plain, destination))); },
            [&] { Fresh(destination), peer.Add(RunChild(Pipeline(plain, destination))); });
        Paired(
            run,
            [&] {
                Fresh(destination);
                oursEnc.Add(RunChild(
                    {Self(), "--extract", encrypted.string(), destination.string(), Password, IvText}));
            },
            [&] {
                Fresh(destination);
                peerEnc.Add(
                    RunChild({"/bin/sh", "-c",
                              "openssl enc -d -aes-256-cbc -K " + Platform::LowerHex(key.key) + " -iv " +
                                  Platform::LowerHex(key.iv) + " -in '" + encrypted.string() +
                                  "' | brotli -dc | tar -x -C '" + destination.string() + "'"}));
            });
        // The update round reuses the same destination after the paired extractions, and its own
        // Fresh gives it an empty start.
        update.Round(plain, destination, corpus.names);
    }
    fs::remove_all(destination);

    std::printf("medians of %d runs:\n", runs);
    Print("extract, plain", ours);
    Print("brotli -dc | tar -x", peer);
    Print("extract, encrypted", oursEnc);
    Print("openssl | brotli -dc | tar -x", peerEnc);
    update.PrintMedians();
    std::printf(
        "ratios (goals: extraction at most 0.90 of the peer, peak RSS at most 32 MiB; update unchanged\n"
        "at most 0.80 and a tenth changed at most 1.00 of a full extraction):\n");
    std::printf("  plain      %.3f\n", Ratio(ours, peer));
    std::printf("  encrypted  %.3f\n", Ratio(oursEnc, peerEnc));
    update.PrintRatios();
}

struct SmallPackage {
    fs::path package;
    std::vector<std::string> names;
};

// 100,000 files of 1-4 KB of JSON-like text, 500 to a folder, in one package.
SmallPackage MakeSmallPackage(const Support::ScratchFolder& scratch) {
    // 100,000 / 500 gives 200 folders; file 1234 becomes data/f2/s1234.json.
    constexpr int Files = 100000;
    constexpr int PerFolder = 500;
    Rng rng{7};
    std::vector<Support::PackageEntry> entries;
    SmallPackage small{scratch / "small.pak", {}};
    std::uintmax_t bytes = 0;
    for (int i = 0; i < Files; ++i) {
        const std::string name =
            "data/f" + std::to_string(i / PerFolder) + "/s" + std::to_string(i) + ".json";
        // 1024 + Next() % 3073 gives sizes from 1024 to 4096 bytes.
        const std::size_t size = 1024 + rng.Next() % 3073;
        std::string text;
        while (text.size() < size) {
            text += "{\"id\": " + std::to_string(rng.Next() % 100000) + ", \"note\": \"" +
                    std::to_string(rng.Next()) + "\"},\n";
        }
        text.resize(size);
        bytes += size;
        small.names.push_back(name);
        entries.push_back(Support::PackageEntry::File(name, text));
    }
    Support::WriteFile(small.package,
                       Support::PackTar(Support::MakeTar(entries, Support::TarForm::Pax), "", "", 9));
    // Frees the 100,000 entries and returns the freed heap to the system before any child runs.
    entries.clear();
    entries.shrink_to_fit();
    ::malloc_trim(0);
    std::printf("small files: %d files of 1-4 KB in %d folders, %.1f MB; package %.1f MB\n", Files,
                Files / PerFolder, bytes / 1e6, fs::file_size(small.package) / 1e6);
    return small;
}

void SmallFiles(const Support::ScratchFolder& scratch, const SmallPackage& small, int runs) {
    const auto destination = scratch / "out";
    Series ours, peer;
    UpdateSeries update;
    for (int run = 0; run < runs; ++run) {
        Paired(
            run, [&] { Fresh(destination), ours.Add(RunChild(Extract(small.package, destination))); },
            [&] { Fresh(destination), peer.Add(RunChild(Pipeline(small.package, destination))); });
        update.Round(small.package, destination, small.names);
    }
    fs::remove_all(destination);
    std::printf("medians of %d runs:\n", runs);
    Print("extract", ours);
    Print("brotli -dc | tar -x", peer);
    update.PrintMedians();
    std::printf("ratios:\n  extract / pipeline                     %.3f (goal at most 0.90)\n",
                Ratio(ours, peer));
    update.PrintRatios();
}

// An empty processor list leaves argv as it is, which means every processor; otherwise taskset -c
// runs the command on those processors.
std::vector<std::string> Pinned(const std::string& processors, std::vector<std::string> argv) {
    if (!processors.empty()) {
        argv.insert(argv.begin(), {"/usr/bin/taskset", "-c", processors});
    }
    return argv;
}

// Shows 0.0 MiB when no run of the series reported a peak.
void PrintSplit(const char* label, const Series& s) {
    std::printf("  %-34s median %7.3f s   user %6.3f s   system %6.3f s   peak RSS %7.1f MiB\n", label,
                Median(s.seconds), Median(s.user), Median(s.system), s.maxRss < 0 ? 0.0 : s.maxRss / 1024.0);
}

// The many-small-files extraction against the pipeline with the disk's writeback inside each round: every
// run starts after sync, so one run's writeback never lands in the next one's time. The update's unchanged
// and tenth-changed cases of the same corpus stand beside it, so that a change which trades one for the
// other shows.
void FlushedSmallFiles(const Support::ScratchFolder& scratch, const SmallPackage& small, int runs) {
    const auto destination = scratch / "out";
    const auto flushedFresh = [&] {
        Fresh(destination);
        ::sync();
    };
    for (const std::string processors : {"", "0,1"}) {
        Series ours, peer, same, tenth;
        std::vector<double> pairRatios;
        for (int run = 0; run < runs; ++run) {
            Paired(
                run,
                [&] {
                    flushedFresh();
                    ours.Add(RunChild(Pinned(processors, Extract(small.package, destination))));
                },
                [&] {
                    flushedFresh();
                    peer.Add(RunChild(Pinned(processors, Pipeline(small.package, destination))));
                });
            // Both series have just received this run's result, whichever side Paired ran first,
            // so the last elements form this run's pair.
            pairRatios.push_back(ours.seconds.back() / peer.seconds.back());
            // An unmeasured extraction builds the tree the updates start from; the sync after it
            // keeps its writeback out of the update's time.
            flushedFresh();
            RunChild(Pinned(processors, Extract(small.package, destination)));
            ::sync();
            same.Add(RunChild(Pinned(processors, UpdateArgs(small.package, destination))));
            // The edits are synced too, so the tenth-changed update does not pay for flushing
            // them.
            ChangeATenth(destination, small.names);
            ::sync();
            tenth.Add(RunChild(Pinned(processors, UpdateArgs(small.package, destination))));
        }
        fs::remove_all(destination);
        std::printf("small files, sync before each run, %s; medians of %d pairs:\n",
                    processors.empty() ? "every processor" : "pinned to processors 0,1", runs);
        PrintSplit("extract", ours);
        PrintSplit("brotli -dc | tar -x", peer);
        PrintSplit("update, unchanged tree", same);
        PrintSplit("update, a tenth changed", tenth);
        std::printf(
            "  extract / pipeline: median of pair ratios %.3f (spread %.3f-%.3f), ratio of medians %.3f "
            "(goal at most 0.80)\n",
            Median(pairRatios), *std::min_element(pairRatios.begin(), pairRatios.end()),
            *std::max_element(pairRatios.begin(), pairRatios.end()), Ratio(ours, peer));
        std::printf("  update unchanged / extract %.3f, a tenth changed / extract %.3f\n", Ratio(same, ours),
                    Ratio(tenth, ours));
    }
}

// A package of one entry of the given size, made by the command-line tools so that this process never
// holds it.
void MakeLargePackage(const fs::path& package, std::uint64_t size, char fill) {
    // The header file holds one 512-byte tar header for a regular entry ('0') of size bytes, and
    // the end file holds the archive's closing blocks. Both sizes used are multiples of 512, e.g.
    // 64 MiB = 131,072 blocks, so the entry needs no padding between them.
    const auto header = package.string() + ".header";
    const auto end = package.string() + ".end";
    Support::WriteFile(
        header, std::string_view(
                    reinterpret_cast<const char*>(Support::TarHeader("big.bin", '0', size).data()), 512));
    const auto tail = Support::TarEnd();
    Support::WriteFile(end, std::string_view(reinterpret_cast<const char*>(tail.data()), tail.size()));
    // A fill of 0 streams zero bytes; any other fill streams 'x' characters from yes with the
    // newlines removed, so the fill value beyond zero is not used.
    const std::string fillText = fill == 0 ? "cat /dev/zero" : "yes x | tr -d '\\n'";
    // The shell group writes header, exactly size fill bytes and end, and compresses the whole
    // stream with Brotli quality 1.
    const std::string command = "{ cat '" + header + "'; " + fillText + " | head -c " + std::to_string(size) +
                                "; cat '" + end + "'; } | brotli -1 -c > '" + package.string() + "'";
    if (std::system(command.c_str()) != 0) {
        std::cerr << "cannot make " << package << "\n";
        std::exit(1);
    }
    fs::remove(header);
    fs::remove(end);
}

void LargeEntry(const Support::ScratchFolder& scratch, int runs) {
    std::printf("update of one large entry over a file of the same size (peak RSS must not grow with it):\n");
    // 64 MiB and 1 GiB, so a peak that grew with the entry would show as a large difference
    // between the two.
    for (const std::uint64_t size : {std::uint64_t{64} << 20, std::uint64_t{1} << 30}) {
        const auto zeros = scratch / "zeros.pak";
        const auto other = scratch / "other.pak";
        MakeLargePackage(zeros, size, 0);
        MakeLargePackage(other, size, 'x');
        const auto destination = scratch / "out";
        Series extract, same, changed;
        for (int run = 0; run < runs; ++run) {
            Fresh(destination);
            extract.Add(RunChild(Extract(zeros, destination)));
            same.Add(RunChild(UpdateArgs(zeros, destination)));
            // Every byte of the 'x' package differs from the zeros on disk, so this update has to
            // replace the whole entry.
            changed.Add(RunChild(UpdateArgs(other, destination)));
        }
        fs::remove_all(destination);
        fs::remove(zeros);
        fs::remove(other);
        std::printf("entry of %llu MiB, medians of %d runs:\n", static_cast<unsigned long long>(size >> 20),
                    runs);
        Print("full extraction", extract);
        Print("update, unchanged", same);
        Print("update, changed (spooled)", changed);
    }
}

// Entries that share a folder far below the destination, against the same entries in a shallow folder: the
// extraction and the update must open a shared folder once, not walk its path name by name for every entry,
// so the deep package should cost about what the shallow one does.
void DeepFolder(const Support::ScratchFolder& scratch, int runs) {
    constexpr int Depth = 2100;
    constexpr int Files = 2000;
    // Each of the Files entries holds just its own index as text, so the cost is dominated by
    // paths and folders, not data.
    const auto write = [&](const std::string& folder, const fs::path& package) {
        std::vector<Support::PackageEntry> entries;
        for (int i = 0; i < Files; ++i) {
            entries.push_back(
                Support::PackageEntry::File(folder + "/f" + std::to_string(i), std::to_string(i)));
        }
        Support::WriteFile(package, Support::PackTar(Support::MakeTar(entries), "", "", 1));
    };
    const auto deep = scratch / "deep.pak";
    const auto shallow = scratch / "shallow.pak";
    write(Support::DeepPath(Depth), deep);
    write("data/shallow", shallow);
    const auto destination = scratch / "out";
    // Clears the destination, including the 2,100-deep tree, with Platform::RemoveFolderTree and
    // recreates it empty.
    const auto fresh = [&] {
        Platform::RemoveFolderTree(destination);
        fs::create_directories(destination);
    };
    Series deepExtract, shallowExtract, deepUpdate, shallowUpdate;
    for (int run = 0; run < runs; ++run) {
        // Each side extracts onto its own fresh tree and then updates that same tree unchanged.
        Paired(
            run,
            [&] {
                fresh();
                deepExtract.Add(RunChild(Extract(deep, destination)));
                deepUpdate.Add(RunChild(UpdateArgs(deep, destination)));
            },
            [&] {
                fresh();
                shallowExtract.Add(RunChild(Extract(shallow, destination)));
                shallowUpdate.Add(RunChild(UpdateArgs(shallow, destination)));
            });
    }
    Platform::RemoveFolderTree(destination);
    std::printf(
        "deep folder: %d files %d folders down, against the same files 2 folders down; medians of %d runs:\n",
        Files, Depth, runs);
    Print("extract, deep", deepExtract);
    Print("extract, shallow", shallowExtract);
    Print("update unchanged, deep", deepUpdate);
    Print("update unchanged, shallow", shallowUpdate);
    std::printf(
        "ratios:\n  extract deep / shallow                 %.3f\n  update deep / shallow                  "
        "%.3f\n",
        Ratio(deepExtract, shallowExtract), Ratio(deepUpdate, shallowUpdate));
}

}  // namespace

int main(int argc, char** argv) {
    // Child mode needs a mode plus package and destination; any other first argument starts the
    // benchmark itself.
    if (argc >= 4 && (std::strcmp(argv[1], "--extract") == 0 || std::strcmp(argv[1], "--update") == 0 ||
                      std::strcmp(argv[1], "--read") == 0)) {
        return ChildMain(argc, argv);
    }
    // The first argument is always the run count, defaulting to 7. A non-number gives 0 and is
    // raised to 1, so case names start at the second argument.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // min(argc, 2) keeps the range empty rather than inverted when there are no arguments.
    std::vector<std::string> parts(argv + std::min(argc, 2), argv + argc);
    auto wanted = [&](const char* name) {
        return parts.empty() || std::find(parts.begin(), parts.end(), name) != parts.end();
    };
    Support::ScratchFolder scratch;
    ::setenv(PeakFileVariable, (scratch / "peak").c_str(), 1);
    if (wanted("game")) {
        GameCorpus(scratch, runs);
    }
    // The small package is built once and shared by both small-file cases.
    if (wanted("small") || wanted("flushed")) {
        const SmallPackage small = MakeSmallPackage(scratch);
        if (wanted("small")) {
            SmallFiles(scratch, small, runs);
        }
        if (wanted("flushed")) {
            FlushedSmallFiles(scratch, small, runs);
        }
    }
    if (wanted("large")) {
        // Half as many runs, at least 1: 7 runs gives 3.
        LargeEntry(scratch, std::max(1, runs / 2));
    }
    if (wanted("deep")) {
        DeepFolder(scratch, runs);
    }
    return 0;
}
