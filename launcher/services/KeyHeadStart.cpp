/*
 * Start runs derive_ for a salt on a thread of its own, and that thread stores the key in a shared
 * Result only while wanted is still true. Take keeps the one wanted derivation that matches the
 * salt and lets every other go, then waits on the match's condition variable and joins its thread.
 * Discard and the destructor let every key go, and the destructor also joins each thread. lock_
 * guards derivations_, and each Result's own mutex guards finished, wanted and key, which the
 * thread shares.
 */
#include "services/KeyHeadStart.h"

#include <algorithm>
#include <utility>

#include "platform/Processors.h"

namespace Corvane::Fenwick {

using LarkspurCommon::ProtectedFileSalt;

// Discard comes first, so threads still running drop their keys instead of storing them before the
// joins.
KeyHeadStart::~KeyHeadStart() {
    Discard();
    for (auto& derivation : derivations_) {
        derivation.thread.join();
    }
}

// Clearing wanted under the result's lock makes a thread that ends later drop its key. A key
// already stored is moved out, so the caller destroys it after releasing every lock.
KeyHeadStart::Key KeyHeadStart::LetGo(Derivation& derivation) {
    Key key;
    {
        const std::lock_guard hold(derivation.result->lock);
        derivation.result->wanted = false;
        key = std::move(derivation.result->key);
    }
    return key;
}

bool KeyHeadStart::Start(const ProtectedFileSalt& salt) {
    // Tested before lock_ is taken: with one processor nothing is recorded, and Take later finds
    // nothing.
    if (Platform::UsableProcessorCount() < 2) {
        return false;
    }
    const std::lock_guard hold(lock_);
    // A derivation for this salt that was let go no longer counts, so a fresh one starts for it.
    if (std::any_of(derivations_.begin(), derivations_.end(),
                    [&](const Derivation& d) { return d.salt == salt && Wanted(d); })) {
        return true;
    }
    auto result = std::make_shared<Derivation::Result>();
    // The thread holds result by shared_ptr, so the Result outlives the Derivation even after it
    // is erased from the vector.
    std::thread thread([result, salt, derive = derive_] {
        auto key = derive(salt);
        {
            const std::lock_guard hold(result->lock);
            result->finished = true;
            if (result->wanted) {
                result->key = std::move(key);
            }
        }
        result->done.notify_all();
        // A key nobody wants any more is wiped here, as the last reference goes.
    });
    derivations_.push_back({salt, std::move(result), std::move(thread)});
    return true;
}

KeyHeadStart::Key KeyHeadStart::Take(const std::optional<ProtectedFileSalt>& salt) {
    std::optional<Derivation> match;
    std::vector<Key> unwanted;  // wiped as this returns, outside every lock
    std::vector<std::thread> ended;
    {
        const std::lock_guard hold(lock_);
        for (auto& derivation : derivations_) {
            // With no salt, or no wanted match, every derivation is let go. Only the first wanted
            // match is taken.
            if (!match && salt && derivation.salt == *salt && Wanted(derivation)) {
                match = std::move(derivation);
            } else {
                unwanted.push_back(LetGo(derivation));
            }
        }
        // A derivation that has ended is done with; one still running is joined by a later call or on
        // destruction, so the read never waits for a wasted derivation.
        const auto gone = std::partition(derivations_.begin(), derivations_.end(),
                                         [](const Derivation& d) { return d.result && !Finished(d); });
        // The matched entry was moved out above, so it has a null result and falls among the gone.
        // Its thread was moved too, so it is not joinable and is skipped here.
        for (auto it = gone; it != derivations_.end(); ++it) {
            if (it->thread.joinable()) {
                ended.push_back(std::move(it->thread));
            }
        }
        derivations_.erase(gone, derivations_.end());
    }
    // These threads are joined outside lock_, so Start and Discard on other threads are not held
    // up.
    for (auto& thread : ended) {
        thread.join();  // at most its last instructions are left
    }
    if (!match) {
        return nullptr;
    }
    Key key;
    {
        std::unique_lock hold(match->result->lock);
        match->result->done.wait(hold, [&] { return match->result->finished; });
        match->result->wanted = false;
        key = std::move(match->result->key);
    }
    // Joined after the result's lock is released. The thread has already set finished, so it has
    // little left to run.
    match->thread.join();
    return key;
}

bool KeyHeadStart::Wanted(const Derivation& derivation) {
    const std::lock_guard hold(derivation.result->lock);
    return derivation.result->wanted;
}

bool KeyHeadStart::Finished(const Derivation& derivation) {
    const std::lock_guard hold(derivation.result->lock);
    return derivation.result->finished;
}

// unwanted is declared before hold, so the lock is released first and the keys are destroyed after
// it. The entries stay in derivations_ until a later Take or the destructor.
void KeyHeadStart::Discard() {
    std::vector<Key> unwanted;
    const std::lock_guard hold(lock_);
    for (auto& derivation : derivations_) {
        unwanted.push_back(LetGo(derivation));
    }
}

}  // namespace Corvane::Fenwick
