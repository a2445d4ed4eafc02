/*
 * Carves entry data out of one block allocated up front, as a ring of 64-byte-aligned pieces kept
 * in a deque in the order taken. Allocate places a new piece after the newest one or wraps to the
 * start. Release marks a piece and drops released pieces from the front only. HeldData uses ring
 * memory when it can and heap memory otherwise, remembers which, and returns it the matching way
 * when freed or overwritten by a move.
 */
#include "DataRing.h"

#include <algorithm>
#include <utility>

namespace Tessel::Package::Core::Detail {

namespace {

// Pieces start on whole cache lines from the ring's start, which keeps the heap's own alignment.
constexpr std::size_t Alignment = 64;

std::size_t RoundUp(std::size_t size) {
    // For example, 100 becomes 128 and 64 stays 64.
    return (size + Alignment - 1) / Alignment * Alignment;
}

}  // namespace

DataRing::DataRing(std::size_t capacity)
    : capacity_(RoundUp(capacity)), memory_(new std::uint8_t[capacity_]) {}

void* DataRing::Allocate(std::size_t size) {
    // Zero bytes, or more than the whole ring, get no ring memory.
    if (size == 0 || size > capacity_) {
        return nullptr;
    }
    // The size is rounded after the capacity test. This is sound because capacity_ is itself a
    // multiple of 64, so any size up to it rounds to at most capacity_.
    size = RoundUp(size);
    std::lock_guard lock(mutex_);
    std::size_t start = 0;
    if (!pieces_.empty()) {
        const std::size_t oldest = pieces_.front().start;
        const std::size_t next = pieces_.back().end;
        // For example, with capacity 1024 and pieces in use from 256 to 768, 256 bytes are free
        // after them and 256 before. A request of 320 fits in neither and gets nothing.
        if (next > oldest) {
            // In use: one stretch from oldest to next. Free: after it to the end, and before it.
            if (capacity_ - next >= size) {
                start = next;
            } else if (oldest >= size) {
                // Wrapping to 0 leaves the tail after next unused until the pieces before it are
                // let go.
                start = 0;
            } else {
                return nullptr;
            }
        } else if (oldest - next >= size) {
            // In use: from oldest to the end and from the start to next; free: the gap between.
            start = next;
        } else {
            return nullptr;
        }
    }
    pieces_.push_back({start, start + size, false});
    return memory_.get() + start;
}

void DataRing::Release(const void* p) {
    // The piece is found by its offset from the block's start.
    const auto start = static_cast<std::size_t>(static_cast<const std::uint8_t*>(p) - memory_.get());
    std::lock_guard lock(mutex_);
    const auto piece = std::find_if(pieces_.begin(), pieces_.end(),
                                    [&](const Piece& candidate) { return candidate.start == start; });
    if (piece != pieces_.end()) {
        piece->released = true;
    }
    // Only released pieces at the front are dropped. A released piece taken after one still held
    // keeps its room until that one goes too.
    while (!pieces_.empty() && pieces_.front().released) {
        pieces_.pop_front();
    }
}

HeldData::HeldData(std::size_t size, DataRing* ring) : size_(size) {
    if (ring != nullptr && size > 0) {
        data_ = static_cast<std::uint8_t*>(ring->Allocate(size));
        // ring_ is kept only when the ring gave the memory, so Free knows whether to hand it back
        // or delete[] it.
        ring_ = data_ != nullptr ? ring : nullptr;
    }
    if (data_ == nullptr && size > 0) {
        data_ = new std::uint8_t[size];
    }
}

HeldData::HeldData(HeldData&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      ring_(std::exchange(other.ring_, nullptr)) {}

HeldData& HeldData::operator=(HeldData&& other) noexcept {
    // Guards self-move, where Free would otherwise let go of the data before taking it over.
    if (this != &other) {
        Free();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        ring_ = std::exchange(other.ring_, nullptr);
    }
    return *this;
}

HeldData::~HeldData() {
    Free();
}

void HeldData::Free() {
    if (ring_ != nullptr) {
        ring_->Release(data_);
    } else {
        delete[] data_;
    }
    data_ = nullptr;
    size_ = 0;
    ring_ = nullptr;
}

}  // namespace Tessel::Package::Core::Detail
