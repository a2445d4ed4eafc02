/*
 * Draws random bytes from the kernel, turns them into a short file name, and recognises names of
 * that shape. RandomFileName fills 11 bytes, maps each byte to one of the 32 Symbols and puts a
 * point before the ninth, giving 12 characters: eight symbols, a point, three symbols.
 * IsRandomFileName checks exactly that layout against the same Symbols, PointAt and NameLength, so
 * the two stay in agreement.
 */
#include "platform/RandomFileName.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "platform/Explained.h"

namespace Platform {

namespace {

// 32 symbols: the low five bits of a uniform byte are uniform, so no byte is rejected.
constexpr std::string_view Symbols = "abcdefghijklmnopqrstuvwxyz012345";
constexpr std::size_t PointAt = 8;
constexpr std::size_t NameLength = 12;

}  // namespace

std::string RandomFileName() {
    std::array<std::uint8_t, 11> random{};
    std::size_t filled = 0;
    while (filled < random.size()) {
        // getrandom may return fewer bytes than asked, so the loop resumes at filled until all 11
        // are set; an EINTR interruption retries instead of failing.
        const ssize_t n = ::getrandom(random.data() + filled, random.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw ExplainedSystemError(
                errno, "Cannot draw random bytes from the system to name the temporary cache folder",
                "RandomBytesUnavailable", {});
        }
        filled += static_cast<std::size_t>(n);
    }
    std::string name;
    name.reserve(NameLength);
    for (std::size_t i = 0; i < random.size(); ++i) {
        if (i == PointAt) {
            name.push_back('.');
        }
        name.push_back(Symbols[random[i] & 31u]);
    }
    return name;
}

bool IsRandomFileName(std::string_view name) {
    if (name.size() != NameLength || name[PointAt] != '.') {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i != PointAt && Symbols.find(name[i]) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

}  // namespace Platform
