// The ciphers of one run over several packages (an install or an update of every base package). Packages
// share the configured password and IV text, and each derivation costs two PBKDF2 runs of 50000 iterations,
// so each distinct pair is derived once and shared.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "packages/AesCipher.h"

namespace Tessel::Package::Core {

class PackageKeys {
public:
    PackageKeys() = default;
    PackageKeys(const PackageKeys&) = delete;
    PackageKeys& operator=(const PackageKeys&) = delete;
    // Wipes the password and IV texts it kept; each cipher wipes its key and IV once its last user lets go.
    ~PackageKeys();

    // The cipher of PackageUtilities::CreateAes(password, ivText), derived on the first request for the pair.
    // Safe to call from several threads: a request that arrives while the pair is being derived waits for
    // that derivation. A failed derivation is tried again by the next request.
    std::shared_ptr<const AesCipher> CipherFor(const std::string& password, const std::string& ivText);

private:
    struct Slot {
        std::string password;
        std::string ivText;
        std::mutex deriving;  // held while the cipher is derived, so that one derivation serves all
        std::shared_ptr<const AesCipher> cipher;
    };

    std::mutex lock_;
    // A run meets one pair, rarely more: a list searched in order does.
    std::vector<std::shared_ptr<Slot>> slots_;
};

}  // namespace Tessel::Package::Core
