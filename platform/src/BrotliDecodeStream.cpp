/*
 * Decompresses Brotli data read from an inner stream, filling each caller's buffer as far as the
 * decoder allows. Input is pulled into input_ only when the decoder asks for more, and the
 * decoder's place in it (next_, available_) carries over between Read calls. Once the decoder
 * reports the end, any remaining byte is an error and later reads return 0.
 */
#include "platform/BrotliDecodeStream.h"

#include <brotli/decode.h>

#include <string>

namespace Platform {

struct BrotliDecodeStream::Decoder {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    ~Decoder() { BrotliDecoderDestroyInstance(state); }
};

BrotliDecodeStream::BrotliDecodeStream(StreamPtr inner, std::size_t inputSize)
    : inner_(std::move(inner)),
      decoder_(std::make_unique<Decoder>()),
      input_(inputSize == 0 ? 1 : inputSize) {
    if (decoder_->state == nullptr) {
        throw std::bad_alloc();
    }
}

BrotliDecodeStream::~BrotliDecodeStream() = default;

std::size_t BrotliDecodeStream::Read(std::span<std::uint8_t> buffer, std::stop_token token) {
    if (buffer.empty() || finished_) {
        return 0;
    }
    ThrowIfCancellationRequested(token);
    std::uint8_t* out = buffer.data();
    std::size_t outLeft = buffer.size();
    for (;;) {
        const BrotliDecoderResult result =
            BrotliDecoderDecompressStream(decoder_->state, &available_, &next_, &outLeft, &out, nullptr);
        const std::size_t produced = buffer.size() - outLeft;
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // The compressed data must end with the stream: unused input left over, or one
                // more non-empty inner read, means trailing bytes.
                if (available_ != 0 || (!innerEnded_ && inner_->Read(input_, token) != 0)) {
                    throw TrailingDataError(
                        "Other data follows the end of the compressed data: the file is damaged.",
                        "DataTrailing");
                }
                innerEnded_ = true;
                finished_ = true;
                return produced;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                return produced;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                // Output already produced goes back first, so the caller gets it without waiting
                // for another inner read.
                if (produced != 0) {
                    return produced;
                }
                if (innerEnded_) {
                    throw BrotliDecodeError(
                        "The compressed data is incomplete: it ends before its last block.",
                        "DataIncomplete");
                }
                // An inner read of 0 marks the end; if the decoder then still needs input, the
                // next pass throws DataIncomplete.
                available_ = inner_->Read(input_, token);
                next_ = input_.data();
                innerEnded_ = available_ == 0;
                break;
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                throw BrotliDecodeError("The compressed data is damaged and cannot be unpacked.",
                                        "DataDamaged");
        }
    }
}

}  // namespace Platform
