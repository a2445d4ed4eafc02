// Memory for the data of entries read whole on their way to the destination tree's threads. Such data is
// taken and let go nearly in archive order, so one block serves as a ring: its pages are touched once and
// then used again, where fresh memory for every entry costs a page fault for each page it fills, and each
// large block handed back to the system costs every thread that touched it. When the ring has no room, the
// memory comes from the heap as usual.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace Tessel::Package::Core::Detail {

class DataRing {
public:
    explicit DataRing(std::size_t capacity);
    DataRing(const DataRing&) = delete;
    DataRing& operator=(const DataRing&) = delete;

    // size bytes in one piece, or nullptr when the ring has no room for them now.
    void* Allocate(std::size_t size);
    // Lets the piece at p go, from any thread; its room is used again once every piece taken before it has
    // gone too.
    void Release(const void* p);

private:
    struct Piece {
        std::size_t start = 0;
        std::size_t end = 0;
        bool released = false;
    };

    const std::size_t capacity_;
    const std::unique_ptr<std::uint8_t[]> memory_;  // left unset: a page costs only once it is used
    std::mutex mutex_;
    std::deque<Piece> pieces_;  // in the order they were taken
};

// The data of one entry held whole, left unset when made: memory from a ring when one is given and has room,
// else from the heap.
class HeldData {
public:
    HeldData() = default;
    HeldData(std::size_t size, DataRing* ring);
    HeldData(HeldData&& other) noexcept;
    HeldData& operator=(HeldData&& other) noexcept;
    ~HeldData();

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void Free();

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    DataRing* ring_ = nullptr;  // the ring that holds data_, or none when it is the heap's
};

}  // namespace Tessel::Package::Core::Detail
