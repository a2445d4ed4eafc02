// A stand-in child for the platform tests: records what it was given, builds process trees, holds named
// mutexes and checks folder access under another user. Each mode is its first argument.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Disk.h"
#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "platform/TerminationRequests.h"

extern char** environ;

namespace {

std::string Self() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

void Report(const char* fifo, const std::string& line) {
    const int fd = ::open(fifo, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        std::_Exit(90);
    }
    const std::string text = line + "\n";
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        std::_Exit(91);
    }
    ::close(fd);
}

pid_t Spawn(std::vector<std::string> args) {
    args.insert(args.begin(), Self());
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::_Exit(92);
    }
    return pid;
}

[[noreturn]] void WaitForever() {
    for (;;) {
        ::pause();
    }
}

std::string Hex(const std::string& hex) {
    std::string text;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 64;
    }
    const std::string mode = argv[1];
    if (mode == "exit" && argc == 3) {
        return std::atoi(argv[2]);
    }
    if (mode == "args" && argc >= 3) {
        // Every argument after the output file, each ended by a NUL.
        std::ofstream out(argv[2], std::ios::binary);
        for (int i = 3; i < argc; ++i) {
            out << argv[i] << '\0';
        }
        return out ? 0 : 1;
    }
    if (mode == "probe" && argc == 4) {
        std::ofstream out(argv[2], std::ios::binary);
        out << "cwd=" << std::filesystem::current_path().string() << '\n';
        const char* value = std::getenv(argv[3]);
        out << "var=" << (value ? value : "<unset>") << '\n';
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0) {
                out << line << '\n';
            }
        }
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            const auto target = std::filesystem::read_symlink(entry.path(), error);
            out << "fd=" << (error ? std::string("?") : target.string()) << '\n';
        }
        return out ? 0 : 1;
    }
    if (mode == "name" && argc == 3) {
        std::ofstream out(argv[2], std::ios::binary);
        out << Platform::Process::CurrentName() << '\n' << Platform::Process::CurrentId() << '\n';
        return out ? 0 : 1;
    }
    if (mode == "tree" && argc == 6) {
        // tree <fifo> <depth> <fanout> <marker>: reports its id, starts fanout subtrees one level less deep,
        // waits.
        const int depth = std::atoi(argv[3]);
        const int fanout = std::atoi(argv[4]);
        Report(argv[2], std::to_string(::getpid()));
        for (int i = 0; depth > 0 && i < fanout; ++i) {
            Spawn({"tree", argv[2], std::to_string(depth - 1), argv[4], argv[5]});
        }
        WaitForever();
    }
    if (mode == "churn" && argc == 4) {
        // churn <fifo> <marker>: a lasting subtree, then children that come and go for as long as it lives.
        Spawn({"tree", argv[2], "1", "2", argv[3]});
        Report(argv[2], "churning");
        for (;;) {
            const pid_t pid = Spawn({"exit", "0"});
            ::waitpid(pid, nullptr, 0);
        }
    }
    if (mode == "mutex" && argc == 5) {
        // mutex <folder> <hex name> <fifo>: reports "owned" and holds it until killed, or reports "existed".
        Platform::NamedMutex mutex(Hex(argv[3]), argv[2]);
        Report(argv[4], mutex.AlreadyExisted() ? "existed" : "owned");
        if (mutex.AlreadyExisted()) {
            return 0;
        }
        WaitForever();
    }
    if (mode == "requests" && argc == 4) {
        // requests <fifo> <count>: reports "ready", then the signal number of each termination request, and
        // exits once count have come.
        const int descriptor = Platform::TerminationRequests::Descriptor();
        Report(argv[2], "ready");
        for (int left = std::atoi(argv[3]); left > 0;) {
            pollfd ready{descriptor, POLLIN, 0};
            ::poll(&ready, 1, -1);
            while (const int signal = Platform::TerminationRequests::Next()) {
                Report(argv[2], std::to_string(signal));
                --left;
            }
        }
        return 0;
    }
    if (mode == "access" && argc == 3) {
        // access <folder>: 0 full access, 1 not, 2 error, 3 could not become an ordinary user.
        if (::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
                return 3;
            }
        }
        try {
            return Platform::Disk::HasFullAccess(argv[2]) ? 0 : 1;
        } catch (...) {
            return 2;
        }
    }
    return 64;
}
