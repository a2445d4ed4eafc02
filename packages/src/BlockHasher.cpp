/*
 * Runs one hashing thread for each BlockHasher, coordinated only through the atomic state_ with
 * wait and notify. Hash publishes a block by storing Working, Run hashes it and stores Idle, and
 * Settle blocks while the state is Working.
 */
#include "BlockHasher.h"

namespace Tessel::Package::Core::Detail {

BlockHasher::BlockHasher() : thread_([this] { Run(); }) {}

BlockHasher::~BlockHasher() {
    Settle();
    // Settling first lets the block in hand be hashed, so Stopping cannot overwrite Working before
    // Run has seen it.
    state_.store(Stopping);
    state_.notify_one();
    thread_.join();
}

void BlockHasher::Begin() {
    digest_ = LandingDigest();
}

void BlockHasher::Hash(const TarDataBlock& block) {
    Settle();
    block_ = block;
    state_.store(Working);  // publishes block_ to the hashing thread
    state_.notify_one();
}

void BlockHasher::Settle() {
    for (int state = state_.load(); state == Working; state = state_.load()) {
        state_.wait(Working);
    }
}

FileDigest BlockHasher::Finish(std::int64_t size) {
    Settle();
    return digest_.Finish(size);
}

void BlockHasher::Run() {
    for (;;) {
        // wait returns only once the value differs from Idle. The state is then loaded again to
        // learn which it is.
        state_.wait(Idle);
        const int state = state_.load();
        if (state == Stopping) {
            return;
        }
        if (state == Working) {
            digest_.Add(block_);
            state_.store(Idle);  // publishes the digest's state back
            state_.notify_one();
        }
    }
}

}  // namespace Tessel::Package::Core::Detail
