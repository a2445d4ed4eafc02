#pragma once

#include <array>
#include <vector>

#include "platform/Explained.h"
#include "platform/Stream.h"

namespace Platform {

// Raised for every failure of the cipher: a ciphertext that is not a whole number of blocks, padding that is
// not valid PKCS#7, or a failure inside the crypto library.
class CryptographicError : public std::runtime_error, public Explained {
public:
    explicit CryptographicError(const std::string& what, std::string messageId = {})
        : std::runtime_error(what), Explained(std::move(messageId), {}) {}
};

// Decrypts AES-256-CBC with PKCS#7 padding from the stream below it, which it owns. The key and IV are copied
// into the cipher context and wiped when the stream is destroyed.
class AesCbcDecryptStream final : public Stream {
public:
    static constexpr std::size_t KeySize = 32;
    static constexpr std::size_t BlockSize = 16;

    AesCbcDecryptStream(StreamPtr inner, std::span<const std::uint8_t, KeySize> key,
                        std::span<const std::uint8_t, BlockSize> iv);
    ~AesCbcDecryptStream() override;

    std::size_t Read(std::span<std::uint8_t> buffer, std::stop_token token = {}) override;

private:
    void Refill(const std::stop_token& token);

    StreamPtr inner_;
    struct Context;
    std::unique_ptr<Context> context_;
    std::vector<std::uint8_t> input_;
    std::vector<std::uint8_t> output_;
    std::size_t outputBegin_ = 0;
    std::size_t outputEnd_ = 0;
    bool finished_ = false;
};

}  // namespace Platform
