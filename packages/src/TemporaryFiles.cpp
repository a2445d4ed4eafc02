#include "packages/TemporaryFiles.h"

#include <ftw.h>
#include <unistd.h>

#include <cstdint>
#include <random>

namespace Tessel::Package::Core {

namespace {

constexpr std::string_view Prefix = ".tessel-";
constexpr std::string_view Suffix = ".part";
constexpr std::size_t Digits = 16;

int RemoveIfTemporary(const char* path, const struct stat*, int kind, struct FTW* position) {
    // FTW_PHYS reports a link as a link (FTW_SL), never as what it points to.
    if ((kind == FTW_F || kind == FTW_SL || kind == FTW_SLN) && IsTemporaryFileName(path + position->base)) {
        ::unlink(path);
    }
    return 0;  // go on whatever happened to this entry
}

}  // namespace

std::string NewTemporaryFileName() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char hex[] = "0123456789abcdef";
    std::string name(Prefix);
    std::uint64_t value = random();
    for (std::size_t i = 0; i < Digits; ++i, value >>= 4) {
        name += hex[value & 15];
    }
    return name.append(Suffix);
}

bool IsTemporaryFileName(std::string_view name) {
    if (name.size() != Prefix.size() + Digits + Suffix.size() || !name.starts_with(Prefix) ||
        !name.ends_with(Suffix)) {
        return false;
    }
    for (const char c : name.substr(Prefix.size(), Digits)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

void RemoveTemporaryFiles(const std::filesystem::path& folder) {
    // nftw keeps at most this many folders open, however deep the tree.
    constexpr int openFolders = 16;
    ::nftw(folder.c_str(), RemoveIfTemporary, openFolders, FTW_PHYS);
}

}  // namespace Tessel::Package::Core
