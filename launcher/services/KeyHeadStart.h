// Derives the key of a protected file ahead of the file's read, on threads of its own, so that the costly
// derivation runs beside other work. A read takes a key derived ahead only when it is for the salt of the
// file it reads, and derives anew otherwise, so nothing the player sees depends on it. A key nobody takes is
// wiped: at once when its derivation has ended, else as it ends. Safe to use from several threads.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/LarkspurUtilities.h"

namespace Corvane::Fenwick {

class KeyHeadStart {
public:
    using Key = std::shared_ptr<const LarkspurCommon::ProtectedFileKey>;
    using Derive = Key (*)(const LarkspurCommon::ProtectedFileSalt&);

    // derive: the derivation of the kind of file this head start serves.
    explicit KeyHeadStart(Derive derive) : derive_(derive) {}
    KeyHeadStart(const KeyHeadStart&) = delete;
    KeyHeadStart& operator=(const KeyHeadStart&) = delete;
    // Lets every key go and waits for derivations still running.
    ~KeyHeadStart();

    // Starts deriving the key for salt, unless a derivation for it is under way or waits to be taken; true
    // when one is. With a single usable processor nothing starts: the derivation would only take time from
    // the work it is meant to run beside.
    bool Start(const LarkspurCommon::ProtectedFileSalt& salt);

    // The key derived ahead for salt, waiting until its derivation ends; nullptr, without waiting, when none
    // was started for it. Every other key is let go, and the caller's copy of the one taken is the last.
    Key Take(const std::optional<LarkspurCommon::ProtectedFileSalt>& salt);

    // Lets every key go.
    void Discard();

private:
    struct Derivation {
        LarkspurCommon::ProtectedFileSalt salt;
        // Shared with the derivation's thread: the key goes only to a head start that still wants it.
        struct Result {
            std::mutex lock;
            std::condition_variable done;
            bool finished = false;
            bool wanted = true;
            Key key;
        };
        std::shared_ptr<Result> result;
        std::thread thread;
    };

    // Lets the derivation's key go; returns it to be wiped outside any lock.
    static Key LetGo(Derivation& derivation);
    static bool Wanted(const Derivation& derivation);
    static bool Finished(const Derivation& derivation);

    const Derive derive_;
    std::mutex lock_;
    std::vector<Derivation> derivations_;  // those wanted, and those still running
};

}  // namespace Corvane::Fenwick
