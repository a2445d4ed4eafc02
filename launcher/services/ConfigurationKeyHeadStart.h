// Derives the key of the game's configuration while the launcher's window system starts, instead of after the
// window has loaded: the derivation takes longer than anything else before the configuration is read, and
// depends on nothing but the salt in the file's header. The read takes the key only when it is for the salt
// of the file it reads, and derives anew otherwise, so nothing the player sees depends on it. Wherever the
// configuration is not read with it, the key is let go and wiped.
#pragma once

#include <memory>
#include <string>

#include "common/LarkspurUtilities.h"
#include "services/KeyHeadStart.h"

namespace Corvane::Fenwick {

class ConfigurationKeyHeadStart {
public:
    // Reads the salt in the header of the configuration at configPath and starts deriving its key. Without a
    // regular file holding a whole salt there, or a second processor, nothing starts.
    explicit ConfigurationKeyHeadStart(const std::string& configPath);

    // Whether a derivation was started.
    bool Started() const { return started_; }

    // The key derived ahead, when it is for the salt of the file that now stands at path; waits until its
    // derivation ends. nullptr otherwise, without waiting. Either way this head start is used up: it keeps no
    // copy of the key, so the caller's is the last one.
    std::shared_ptr<const LarkspurCommon::ProtectedFileKey> Take(const std::string& path);

    // Lets the key go unused: wiped now, or as soon as its derivation ends.
    void Discard() { keys_.Discard(); }

private:
    KeyHeadStart keys_;
    bool started_ = false;
};

}  // namespace Corvane::Fenwick
