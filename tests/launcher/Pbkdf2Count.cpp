/*
 * Counts PBKDF2 derivations per iteration count in one map, with one mutex guarding it and the
 * wiped-key tallies. Two sources feed Count: the PKCS5_PBKDF2_HMAC defined below, which records
 * each call and forwards it to the next definition in symbol lookup, and a key-material observer
 * that is registered when this unit's statics are initialised and reports each protected-file
 * derivation and wipe. Tests read the tallies through the getters and clear them with
 * ResetPbkdf2Runs.
 */
#include "Pbkdf2Count.h"

#include <dlfcn.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <span>

#include "common/detail/KeyMaterialObserver.h"
#include "support/ProtectedFile.h"

namespace Testing {

namespace {

std::mutex lock;
// std::mutex has a constexpr constructor, so lock is ready before any dynamic initialisation, but
// the map is not; keeping it in a function-local static builds it on the first Count, whatever
// order statics start in.
std::map<int, int>& Runs() {
    static std::map<int, int> runs;
    return runs;
}
int keysWiped = 0;
// Starts true so that with no wiped keys the all-zero answer holds; once any wiped key or salt has
// a nonzero byte it stays false until the next reset.
bool keysZero = true;

void Count(int iterations) {
    const std::lock_guard hold(lock);
    ++Runs()[iterations];
}

// Protected-file keys are derived without OpenSSL's PBKDF2; their reads report each derivation instead.
class ProtectedFileDerivations : public Corvane::LarkspurCommon::Detail::KeyMaterialObserver {
public:
    // Registering in the constructor keeps the observer live from static initialisation until
    // static destruction; copying is deleted because a copy would register itself over this one
    // and unregister on its destruction.
    ProtectedFileDerivations() { Corvane::LarkspurCommon::Detail::SetKeyMaterialObserver(this); }
    ~ProtectedFileDerivations() override { Corvane::LarkspurCommon::Detail::SetKeyMaterialObserver(nullptr); }
    ProtectedFileDerivations(const ProtectedFileDerivations&) = delete;
    ProtectedFileDerivations& operator=(const ProtectedFileDerivations&) = delete;

    void KeyDerivationStarted() override { Count(Support::ProtectedFileIterations); }

    void PrederivedKeyWiped(std::span<const std::uint8_t> key, std::span<const std::uint8_t> salt) override {
        // all_of over an empty span is true, so an empty key or salt counts as zeroed.
        const auto zero = [](std::span<const std::uint8_t> bytes) {
            return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
        };
        const std::lock_guard hold(lock);
        ++keysWiped;
        keysZero = keysZero && zero(key) && zero(salt);
    }
};

const ProtectedFileDerivations protectedFileDerivations;

}  // namespace

int Pbkdf2Runs(int iterations) {
    const std::lock_guard hold(lock);
    // operator[] inserts a zero entry for a count never seen, so an unseen count returns 0.
    return Runs()[iterations];
}

void ResetPbkdf2Runs() {
    const std::lock_guard hold(lock);
    Runs().clear();
    keysWiped = 0;
    keysZero = true;
}

int PrederivedKeysWiped() {
    const std::lock_guard hold(lock);
    return keysWiped;
}

bool PrederivedKeysWipedToZero() {
    const std::lock_guard hold(lock);
    return keysZero;
}

}  // namespace Testing

// Defined in the program, this comes before the library's own in symbol lookup; it counts, then hands over.
extern "C" int PKCS5_PBKDF2_HMAC(const char* pass, int passlen, const unsigned char* salt, int saltlen,
                                 int iter, const EVP_MD* digest, int keylen, unsigned char* out) {
    using Function =
        int (*)(const char*, int, const unsigned char*, int, int, const EVP_MD*, int, unsigned char*);
    // Resolved once, under the thread-safe static initialisation; RTLD_NEXT finds the next
    // definition after this program's own, which is the library's.
    static const auto library = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, "PKCS5_PBKDF2_HMAC"));
    if (library == nullptr) {
        std::abort();
    }
    // Counted before forwarding, so a derivation that fails is still counted.
    Testing::Count(iter);
    return library(pass, passlen, salt, saltlen, iter, digest, keylen, out);
}
