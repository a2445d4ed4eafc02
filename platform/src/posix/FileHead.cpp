#include "platform/FileHead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileDescriptors.h"

namespace Platform {

std::optional<std::string> ReadFileHead(const std::string& path, std::size_t maxBytes) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer that may never come. It is
    // without effect on the reads of a regular file, the only kind read here.
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.Get() < 0) {
        return std::nullopt;
    }
    std::optional<std::string> head;
    struct stat status {};
    if (::fstat(file.Get(), &status) == 0 && S_ISREG(status.st_mode)) {
        std::string bytes(maxBytes, '\0');
        std::size_t got = 0;
        bool failed = false;
        while (got < maxBytes) {
            const ssize_t n = ::read(file.Get(), bytes.data() + got, maxBytes - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                failed = true;
                break;
            }
            if (n == 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        if (!failed) {
            bytes.resize(got);
            head = std::move(bytes);
        }
    }
    return head;
}

}  // namespace Platform
