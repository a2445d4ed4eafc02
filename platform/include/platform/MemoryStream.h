#pragma once

#include <vector>

#include "platform/Stream.h"

namespace Platform {

// A stream over bytes held in memory; it owns them and can be rewound.
class MemoryStream final : public Stream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<std::uint8_t> data) : data_(std::move(data)) {}

    std::size_t Read(std::span<std::uint8_t> buffer, std::stop_token token = {}) override;

    std::size_t Position() const { return position_; }
    std::size_t Size() const { return data_.size(); }
    const std::vector<std::uint8_t>& Data() const { return data_; }
    std::vector<std::uint8_t>& Data() { return data_; }

private:
    std::vector<std::uint8_t> data_;
    std::size_t position_ = 0;
};

}  // namespace Platform
