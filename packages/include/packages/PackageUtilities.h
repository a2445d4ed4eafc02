// Full extraction of a game-data package into a folder, and the key derivation shared with the update.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "packages/AesCipher.h"
#include "packages/LandedFile.h"

namespace Tessel::Package::Core {

// True when text is empty or holds only Unicode White_Space characters. Text that is not valid UTF-8 is not
// blank.
bool IsBlank(std::string_view text);
// An absent text counts as blank.
bool IsBlank(const std::optional<std::string>& text);
inline bool IsBlank(const std::string& text) {
    return IsBlank(std::string_view(text));
}
inline bool IsBlank(const char* text) {
    return IsBlank(std::string_view(text));
}

class PackageUtilities {
public:
    PackageUtilities() = delete;

    // Creates destination (with its parents) when missing, then extracts the package into it: the file, then
    // AES-256-CBC when password is not blank, then Brotli, then tar. The first failure ends the extraction;
    // what was written before it stays. Runs on a thread of its own.
    static std::future<void> DecompressPackageToFolderAsync(const std::string& packagePath,
                                                            const std::string& destination,
                                                            const std::string& password,
                                                            const std::string& ivText,
                                                            std::stop_token token = {});

    // Hears the name of each regular file that an extraction has written whole, relative to the destination
    // with '/' between folders, on the extraction's thread.
    using FileWritten = std::function<void(const std::string& name)>;

    // The same with the cipher already made (by CreateAes or PackageKeys), so that packages sharing a
    // password and IV text share one derivation; no cipher means no encryption layer. The cipher is kept
    // until the extraction ends. fileWritten, when given, hears each file as it lands; fileLanded, when
    // given, hears each file with the digest of its data, taken as the data passes.
    static std::future<void> DecompressPackageToFolderAsync(const std::string& packagePath,
                                                            const std::string& destination,
                                                            std::shared_ptr<const AesCipher> cipher,
                                                            std::stop_token token = {},
                                                            FileWritten fileWritten = {},
                                                            FileLanded fileLanded = {});

    // Key: PBKDF2-HMAC-SHA512(password, SHA-512(password), 50000, 32 bytes).
    // IV: PBKDF2-HMAC-SHA512(ivText, SHA-512(ivText) or, for a blank ivText, SHA-512(SHA-512(password)),
    // 50000, 16 bytes). ivText enters as given, also when blank.
    static AesCipher CreateAes(const std::string& password, const std::string& ivText);

    static constexpr int Pbkdf2Iterations = 50000;
    static constexpr std::size_t PackageReadBufferSize = 4096;
};

}  // namespace Tessel::Package::Core
