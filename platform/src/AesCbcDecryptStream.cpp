#include "platform/AesCbcDecryptStream.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace Platform {

namespace {

constexpr std::size_t ChunkSize = 65536;

// The message reaches the player inside a sentence naming the file, so it is a plain sentence of its own;
// the library's queued error codes say nothing more to a player and are dropped.
[[noreturn]] void ThrowCryptoError(const char* sentence, const char* messageId) {
    ERR_clear_error();
    throw CryptographicError(sentence, messageId);
}

constexpr const char* DamagedData =
    "The encrypted data is damaged or cut short, or was encrypted with another key.";

}  // namespace

struct AesCbcDecryptStream::Context {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Freeing the context also cleanses the key schedule and IV it holds.
    ~Context() { EVP_CIPHER_CTX_free(ctx); }
};

AesCbcDecryptStream::AesCbcDecryptStream(StreamPtr inner, std::span<const std::uint8_t, KeySize> key,
                                         std::span<const std::uint8_t, BlockSize> iv)
    : inner_(std::move(inner)), context_(std::make_unique<Context>()) {
    if (context_->ctx == nullptr) {
        ThrowCryptoError("The decryption could not be set up: the system is out of memory.",
                         "DecryptionOutOfMemory");
    }
    if (EVP_DecryptInit_ex(context_->ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data()) != 1 ||
        EVP_CIPHER_CTX_set_padding(context_->ctx, 1) != 1) {
        ThrowCryptoError("The decryption could not be set up.", "DecryptionNotSetUp");
    }
    input_.resize(ChunkSize);
    output_.resize(ChunkSize + BlockSize);
}

AesCbcDecryptStream::~AesCbcDecryptStream() {
    // The plaintext may hold secrets of its own (a configuration carries the package password).
    OPENSSL_cleanse(output_.data(), output_.size());
}

void AesCbcDecryptStream::Refill(const std::stop_token& token) {
    const std::size_t n = inner_->Read(input_, token);
    int produced = 0;
    if (n == 0) {
        // End of the ciphertext: the last block's padding is checked here.
        if (EVP_DecryptFinal_ex(context_->ctx, output_.data(), &produced) != 1) {
            // The last block's padding is wrong: the data was cut or damaged, or the key is not its key.
            ThrowCryptoError(DamagedData, "EncryptedDataDamaged");
        }
        finished_ = true;
    } else if (EVP_DecryptUpdate(context_->ctx, output_.data(), &produced, input_.data(),
                                 static_cast<int>(n)) != 1) {
        ThrowCryptoError(DamagedData, "EncryptedDataDamaged");
    }
    outputBegin_ = 0;
    outputEnd_ = static_cast<std::size_t>(produced);
}

std::size_t AesCbcDecryptStream::Read(std::span<std::uint8_t> buffer, std::stop_token token) {
    if (buffer.empty()) {
        return 0;
    }
    ThrowIfCancellationRequested(token);
    while (outputBegin_ == outputEnd_) {
        if (finished_) {
            return 0;
        }
        Refill(token);
    }
    const std::size_t n = std::min(buffer.size(), outputEnd_ - outputBegin_);
    std::memcpy(buffer.data(), output_.data() + outputBegin_, n);
    outputBegin_ += n;
    return n;
}

}  // namespace Platform
