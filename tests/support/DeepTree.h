// Helpers for trees deeper than one path may name: a lowered descriptor limit, and reads that walk a long
// path one folder at a time.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace Support {

// Lowers the soft limit of open descriptors for the scope, so that a walk holding one per level fails.
class ScopedDescriptorLimit {
public:
    explicit ScopedDescriptorLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = limit < saved_.rlim_cur ? limit : saved_.rlim_cur;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~ScopedDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    ScopedDescriptorLimit(const ScopedDescriptorLimit&) = delete;
    ScopedDescriptorLimit& operator=(const ScopedDescriptorLimit&) = delete;

private:
    rlimit saved_{};
};

// "d/d/.../d" with depth names.
inline std::string DeepPath(int depth, const std::string& name = "d") {
    std::string path;
    for (int i = 0; i < depth; ++i) {
        path += (i == 0 ? "" : "/") + name;
    }
    return path;
}

// The text of the file at relative below root, opening one name at a time; nothing when it is missing.
inline std::optional<std::string> ReadDeepFile(const std::string& root, const std::string& relative) {
    int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::size_t start = 0;
    for (;;) {
        const auto slash = relative.find('/', start);
        const std::string name = relative.substr(start, slash - start);
        const int next = ::openat(
            folder, name.c_str(),
            (slash == std::string::npos ? O_RDONLY : O_RDONLY | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC);
        ::close(folder);
        if (next < 0) {
            return std::nullopt;
        }
        if (slash == std::string::npos) {
            std::string text;
            char buffer[4096];
            ssize_t n = 0;
            while ((n = ::read(next, buffer, sizeof buffer)) > 0) {
                text.append(buffer, static_cast<std::size_t>(n));
            }
            ::close(next);
            return text;
        }
        folder = next;
        start = slash + 1;
    }
}

// Makes the folders of relative below root, one name at a time.
inline void MakeDeepFolders(const std::string& root, const std::string& relative) {
    int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::size_t start = 0;
    while (start <= relative.size() && folder >= 0) {
        const auto slash = relative.find('/', start);
        const std::string name = relative.substr(start, slash - start);
        ::mkdirat(folder, name.c_str(), 0777);
        const int next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = next;
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    if (folder >= 0) {
        ::close(folder);
    }
}

}  // namespace Support
