#include "PasswordDatabase.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace Platform {

std::optional<std::string> PasswordDatabaseHome(int& error) {
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    for (;;) {
        passwd entry{};
        passwd* result = nullptr;
        error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result);
        // An entry larger than the buffer: the system's size is a hint, not a bound.
        if (error == ERANGE && buffer.size() < (1U << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || result == nullptr) {
            return std::nullopt;
        }
        return std::string(result->pw_dir != nullptr ? result->pw_dir : "");
    }
}

}  // namespace Platform
