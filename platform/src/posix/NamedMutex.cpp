#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace Platform {

namespace {

std::string Sha256Hex(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
    static constexpr char Hex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        hex += Hex[digest[i] >> 4];
        hex += Hex[digest[i] & 0xF];
    }
    return hex;
}

}  // namespace

NamedMutex::NamedMutex(std::string_view name)
    : NamedMutex(name, name.empty() ? std::filesystem::path() : DefaultLockFolder()) {}

NamedMutex::NamedMutex(std::string_view name, const std::filesystem::path& lockFolder) : name_(name) {
    if (name_.empty()) {
        // Nobody else can find an unnamed mutex, so there is nothing to lock: it is simply held.
        owned_ = true;
        return;
    }
    const auto path = lockFolder / LockFileName(name_);
    // O_NOFOLLOW: in a shared temporary folder another user could plant a link in the file's place.
    // O_CLOEXEC: a started game must not inherit the descriptor, or the hold would outlive the launcher.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot open the lock file " + path.string());
    }
    // flock belongs to this open file description, so a second handle in this process (its own open) is
    // refused just as another process is, and the kernel drops the lock when the last descriptor closes or
    // the holder dies.
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK) {
            throw std::system_error(error, std::generic_category(), "cannot lock " + path.string());
        }
        alreadyExisted_ = true;
        return;
    }
    fd_ = fd;
    owned_ = true;
}

NamedMutex::~NamedMutex() {
    Close();
}

void NamedMutex::Close() noexcept {
    // The lock file stays: removing it would let a newcomer lock a fresh file while an older handle still
    // holds the unlinked one.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    owned_ = false;
}

std::filesystem::path NamedMutex::DefaultLockFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        std::filesystem::path folder(runtime);
        std::error_code error;
        if (folder.is_absolute() && std::filesystem::is_directory(folder, error)) {
            return folder;
        }
    }
    return std::filesystem::temp_directory_path();
}

std::string NamedMutex::LockFileName(std::string_view name) {
    // The user id keeps users of a shared temporary folder apart, as a session-local name would be.
    return "fenwick-mutex-" + std::to_string(::geteuid()) + "-" + Sha256Hex(name) + ".lock";
}

}  // namespace Platform
