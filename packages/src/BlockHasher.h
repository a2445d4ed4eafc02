// Takes the digest of a streamed entry beside its writing: while the reading thread writes one block to its
// file, a thread of this hasher's own hashes the same block in place, and the reading thread waits for it
// only before it reads the next block (which may take that block's memory). No byte is copied for the digest,
// and the reading thread, which every other step of an extraction waits for, does not hash.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "Extraction.h"

namespace Tessel::Package::Core::Detail {

class BlockHasher {
public:
    BlockHasher();
    // Waits for the block in hand, then ends the thread.
    ~BlockHasher();
    BlockHasher(const BlockHasher&) = delete;
    BlockHasher& operator=(const BlockHasher&) = delete;

    // Starts a new entry's digest. No block may be in hand.
    void Begin();
    // Hands block over to be hashed; its memory must stay as it is until Settle returns.
    void Hash(const TarDataBlock& block);
    // Waits until the block in hand, if any, has been hashed.
    void Settle();
    // Settles, then gives the entry's digest; size: the entry's size (a gap at its end counts as zeros).
    FileDigest Finish(std::int64_t size);

private:
    enum State : int { Idle, Working, Stopping };
    void Run();

    LandingDigest digest_;
    TarDataBlock block_;
    std::atomic<int> state_{Idle};
    std::thread thread_;
};

}  // namespace Tessel::Package::Core::Detail
