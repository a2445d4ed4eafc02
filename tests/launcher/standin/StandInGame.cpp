// A stand-in for the game runtime: writes its arguments, one per line, then "file:" and each file it finds in
// its data folder, then "pid:" and its process id, to the file named by FENWICK_STANDIN_RECORD (written to a
// temporary name, then renamed, so a reader never sees half of it). When FENWICK_STANDIN_READ_ALL names a
// file, it then reads every file of its data folder once, whole, as a game loads its data, and writes the
// number of files read to that file (the same way). When FENWICK_STANDIN_SUBSTITUTE names a file or folder of
// its data folder, it puts in its place, in one step, a link to a copy outside the data folder in which one
// file is changed, and reads every file through the link, as a player who gets round the cache's checks
// would have it. Then, when FENWICK_STANDIN_HOLD names a file, it waits until that file exists before it
// exits with code 3.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (const char* record = std::getenv("FENWICK_STANDIN_RECORD")) {
        const std::string temporary = std::string(record) + ".partial";
        std::string app;
        {
            std::ofstream out(temporary, std::ios::trunc);
            for (int i = 0; i < argc; ++i) {
                out << argv[i] << '\n';
                if (std::string_view(argv[i]).starts_with("--nwapp=")) {
                    app = argv[i] + 8;
                }
            }
            std::error_code error;
            if (!app.empty() && std::filesystem::is_directory(app, error)) {
                for (const auto& item : std::filesystem::recursive_directory_iterator(app)) {
                    if (item.is_regular_file()) {
                        out << "file:" << std::filesystem::relative(item.path(), app).string() << '\n';
                    }
                }
            }
            out << "pid:" << ::getpid() << '\n';
        }
        std::filesystem::rename(temporary, record);
        if (const char* reads = std::getenv("FENWICK_STANDIN_READ_ALL"); reads != nullptr && !app.empty()) {
            std::size_t count = 0;
            std::vector<char> buffer(1 << 16);
            for (const auto& item : std::filesystem::recursive_directory_iterator(app)) {
                if (item.is_regular_file()) {
                    std::ifstream in(item.path(), std::ios::binary);
                    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) {
                    }
                    ++count;
                }
            }
            const std::string partial = std::string(reads) + ".partial";
            std::ofstream(partial, std::ios::trunc) << count;
            std::filesystem::rename(partial, reads);
        }
        if (const char* tamper = std::getenv("FENWICK_STANDIN_TAMPER"); tamper != nullptr && !app.empty()) {
            const auto target = std::filesystem::path(app) / tamper;
            std::ofstream(target, std::ios::trunc) << "tampered";
            std::ifstream in(target);
            std::string content;
            std::getline(in, content);
        }
    }
    const char* record = std::getenv("FENWICK_STANDIN_RECORD");
    if (const char* substitute = std::getenv("FENWICK_STANDIN_SUBSTITUTE"); substitute != nullptr && record) {
        namespace fs = std::filesystem;
        std::string app;
        for (int i = 0; i < argc; ++i) {
            if (std::string_view(argv[i]).starts_with("--nwapp=")) {
                app = argv[i] + 8;
            }
        }
        const fs::path target = fs::path(app) / substitute;
        const fs::path copy = fs::path(record).parent_path() / "substitute";
        // Copied through hard links outside the cache, so that the copy's reads are not reported and the
        // watch judges nothing but the link that is put in place.
        const fs::path links = fs::path(record).parent_path() / "substitute-links";
        fs::copy(target, links, fs::copy_options::recursive | fs::copy_options::create_hard_links);
        fs::copy(links, copy, fs::copy_options::recursive);
        fs::remove_all(links);
        fs::path changed = copy;
        if (fs::is_directory(copy)) {
            for (const auto& item : fs::recursive_directory_iterator(copy)) {
                if (item.is_regular_file()) {
                    changed = item.path();
                    break;
                }
            }
        }
        std::ofstream(changed, std::ios::app) << "!";
        const fs::path link = target.string() + ".link";
        if (fs::is_directory(target)) {
            // A folder cannot be renamed over; exchanged, it is gone from its place in the same step.
            fs::create_directory_symlink(copy, link);
            if (::renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
                return 4;
            }
        } else {
            fs::create_symlink(copy, link);
            fs::rename(link, target);
        }
        std::vector<char> buffer(1 << 16);
        for (const fs::path& file : fs::is_directory(target)
                                        ? std::vector<fs::path>(fs::recursive_directory_iterator(target), {})
                                        : std::vector<fs::path>{target}) {
            std::ifstream in(file, std::ios::binary);
            while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) {
            }
        }
    }
    if (const char* hold = std::getenv("FENWICK_STANDIN_HOLD")) {
        // Polling keeps this program free of any dependency; it is a test helper, not a test.
        while (!std::filesystem::exists(hold)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return 3;
}
