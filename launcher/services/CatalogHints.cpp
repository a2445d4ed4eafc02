#include "services/CatalogHints.h"

#include <filesystem>

#include "platform/Digest.h"
#include "platform/FileHead.h"
#include "platform/FileReplacement.h"
#include "platform/Hex.h"
#include "platform/KnownFolders.h"
#include "services/PathRules.h"

namespace Corvane::Fenwick {

using LarkspurCommon::ProtectedFileSalt;

namespace {

// A hint is the salt in lowercase hexadecimal, nothing before or after it.
constexpr std::size_t HintSize = 2 * std::tuple_size_v<ProtectedFileSalt>;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}  // namespace

CatalogHints::CatalogHints(std::string folder) : folder_(std::move(folder)) {}

std::shared_ptr<CatalogHints> CatalogHints::ForUser(const Platform::KnownFolders& folders) {
    try {
        return std::make_shared<CatalogHints>(
            PathRules::Join(folders.CommonApplicationDataFolder(), "fenwick", "catalog-hints"));
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::string CatalogHints::PathFor(const std::string& programFolder) const {
    return PathRules::Join(folder_, Platform::Sha256Hex(programFolder));
}

std::optional<ProtectedFileSalt> CatalogHints::Read(const std::string& programFolder) const {
    try {
        // One byte more than a hint, so that a longer file is told from a hint.
        const auto text = Platform::ReadFileHead(PathFor(programFolder), HintSize + 1);
        if (!text || text->size() != HintSize) {
            return std::nullopt;
        }
        ProtectedFileSalt salt{};
        for (std::size_t i = 0; i < salt.size(); ++i) {
            const int high = HexDigit((*text)[2 * i]);
            const int low = HexDigit((*text)[2 * i + 1]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            salt[i] = static_cast<std::uint8_t>(high * 16 + low);
        }
        return salt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void CatalogHints::Remember(const std::string& programFolder, const ProtectedFileSalt& salt) const {
    try {
        std::filesystem::create_directories(folder_);
        // A hint lost in a crash costs one head start; waiting for the disk would make the game's start wait
        // for all the install wrote.
        Platform::ReplaceFileContentUnsynced(PathFor(programFolder), Platform::LowerHex(salt));
    } catch (const std::exception&) {
    }
}

}  // namespace Corvane::Fenwick
