#pragma once

#include <vector>

#include "platform/Explained.h"
#include "platform/Stream.h"

namespace Platform {

// Raised when the compressed data is not a valid or complete Brotli stream.
class BrotliDecodeError : public std::runtime_error, public Explained {
public:
    explicit BrotliDecodeError(const std::string& what, std::string messageId = {},
                               std::vector<std::string> arguments = {})
        : std::runtime_error(what), Explained(std::move(messageId), std::move(arguments)) {}
};

// Raised when bytes follow the end of the Brotli stream: the data is damaged, or was not made as one stream.
class TrailingDataError : public BrotliDecodeError {
public:
    using BrotliDecodeError::BrotliDecodeError;
};

// Decodes one Brotli stream read from the stream below it, which it owns. When the stream ends, the layer
// below is read to its end before the last bytes are handed out, so that nothing after the stream goes
// unnoticed and the layer below checks whatever it checks at its end (a cipher's padding).
class BrotliDecodeStream final : public Stream {
public:
    static constexpr std::size_t DefaultInputSize = 65536;

    explicit BrotliDecodeStream(StreamPtr inner, std::size_t inputSize = DefaultInputSize);
    ~BrotliDecodeStream() override;

    std::size_t Read(std::span<std::uint8_t> buffer, std::stop_token token = {}) override;

private:
    StreamPtr inner_;
    struct Decoder;
    std::unique_ptr<Decoder> decoder_;
    std::vector<std::uint8_t> input_;
    const std::uint8_t* next_ = nullptr;
    std::size_t available_ = 0;
    bool innerEnded_ = false;
    bool finished_ = false;
};

}  // namespace Platform
