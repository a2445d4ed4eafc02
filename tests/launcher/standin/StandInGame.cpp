// A stand-in for the game runtime: writes its arguments, one per line, then "file:" and each file it finds in
// its data folder, then "pid:" and its process id, to the file named by FENWICK_STANDIN_RECORD (written to a
// temporary name, then renamed, so a reader never sees half of it). When FENWICK_STANDIN_READ_ALL names a
// file, it then reads every file of its data folder once, whole, as a game loads its data, and writes the
// number of files read to that file (the same way). Then, when FENWICK_STANDIN_HOLD names a file, it waits
// until that file exists before it exits with code 3.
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
    if (const char* hold = std::getenv("FENWICK_STANDIN_HOLD")) {
        // Polling keeps this program free of any dependency; it is a test helper, not a test.
        while (!std::filesystem::exists(hold)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return 3;
}
