#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <numeric>
#include <random>

#include "platform/AesCbcDecryptStream.h"
#include "platform/BrotliDecodeStream.h"
#include "platform/FileStream.h"
#include "platform/MemoryStream.h"
#include "support/Encoding.h"
#include "support/Scratch.h"
#include "support/Wait.h"

using namespace Platform;
using Support::Bytes;

namespace {

Bytes RandomBytes(std::size_t size, unsigned seed = 1) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

// Reads a stream to its end in blocks of the given size.
Bytes ReadAll(Stream& stream, std::size_t block = 1000) {
    Bytes all;
    Bytes buffer(block);
    while (const std::size_t n = stream.Read(buffer)) {
        all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return all;
}

constexpr std::array<std::uint8_t, 32> Key = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                              17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
constexpr std::array<std::uint8_t, 16> Iv = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

StreamPtr Memory(Bytes bytes) {
    return std::make_unique<MemoryStream>(std::move(bytes));
}

}  // namespace

TEST(FileStream, ReadsWholeFileWhateverTheBlockSize) {
    Support::ScratchFolder scratch;
    const Bytes content = RandomBytes(100'000);
    Support::WriteFile(scratch / "f.bin", content);
    for (std::size_t block : {1u, 7u, 4096u, 5000u, 200'000u}) {
        FileStream stream(scratch / "f.bin", 4096);
        EXPECT_EQ(ReadAll(stream, block), content) << "block " << block;
    }
}

TEST(FileStream, MissingFileIsAFilesystemErrorNamingThePath) {
    Support::ScratchFolder scratch;
    try {
        FileStream stream(scratch / "absent");
        FAIL() << "no error";
    } catch (const std::filesystem::filesystem_error& e) {
        EXPECT_EQ(e.path1(), scratch / "absent");
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
}

// A FIFO (or a device) in a file's place is refused at once: an open that waited for a writer would hold its
// thread for good. Where FIFOs are welcome, a read waits for the writer only until it is cancelled.
TEST(FileStream, AFifoNeverHoldsTheOpenAndAWaitingReadCanBeCancelled) {
    Support::ScratchFolder scratch;
    const auto fifo = scratch / "GameConfig.lkcf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto open = std::async(std::launch::async, [&] {
        try {
            FileStream stream(fifo);
            return std::string("opened");
        } catch (const std::filesystem::filesystem_error& error) {
            return std::string(error.what());
        }
    });
    if (open.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the open waits for a writer";
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // lets the open go on
        ::close(writer);
    }
    EXPECT_NE(open.get().find("Expected a regular file at"), std::string::npos);
    for (const char* device : {"/dev/null", "/dev/zero"}) {
        EXPECT_THROW(FileStream{device}, std::filesystem::filesystem_error) << device;
    }
    EXPECT_THROW(FileStream{scratch.Path()}, std::filesystem::filesystem_error);

    std::stop_source stop;
    FileStream waiting(fifo, 4096, FileStream::Pipes::WaitCancellably);
    std::promise<int> readerId;
    auto read = std::async(std::launch::async, [&] {
        readerId.set_value(Support::ThisThreadId());
        Bytes buffer(16);
        return waiting.Read(buffer, stop.get_token());
    });
    EXPECT_TRUE(Support::WaitUntilAsleep(readerId.get_future().get()));
    EXPECT_EQ(read.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
        << "no writer yet: the read waits";
    stop.request_stop();
    EXPECT_THROW(read.get(), OperationCanceledError);

    // With a writer, the bytes arrive and then the end.
    FileStream reader(fifo, 4096, FileStream::Pipes::WaitCancellably);
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "abc", 3), 3);
    ::close(writer);
    EXPECT_EQ(ReadAll(reader), (Bytes{'a', 'b', 'c'}));
}

TEST(Streams, CancelledTokenStopsTheNextRead) {
    std::stop_source source;
    MemoryStream stream(Bytes(10, 1));
    std::uint8_t buffer[4];
    EXPECT_EQ(stream.Read(buffer, source.get_token()), 4u);
    source.request_stop();
    EXPECT_THROW(stream.Read(buffer, source.get_token()), OperationCanceledError);
}

TEST(AesCbcDecryptStream, DecryptsWhatWasEncrypted) {
    for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 65536u, 65537u, 300'000u}) {
        const Bytes plain = RandomBytes(size, static_cast<unsigned>(size));
        AesCbcDecryptStream stream(Memory(Support::AesCbcEncrypt(plain, Key, Iv)), Key, Iv);
        EXPECT_EQ(ReadAll(stream, 333), plain) << "size " << size;
    }
}

TEST(AesCbcDecryptStream, DamagedCiphertextIsACryptographicError) {
    const Bytes cipher = Support::AesCbcEncrypt(RandomBytes(100), Key, Iv);
    struct Case {
        const char* name;
        Bytes input;
    } cases[] = {
        {"not a whole number of blocks", Bytes(cipher.begin(), cipher.end() - 1)},
        {"empty ciphertext", {}},
        {"wrong key", cipher},
    };
    std::array<std::uint8_t, 32> otherKey = Key;
    otherKey[0] ^= 0xFF;
    for (auto& c : cases) {
        const bool wrongKey = std::string_view(c.name) == "wrong key";
        AesCbcDecryptStream stream(Memory(c.input), wrongKey ? otherKey : Key, Iv);
        // A wrong key fails at the padding check almost always; 1 in 256 keys would pass it by chance, which
        // this fixed key does not. The text reaches a player's box inside a sentence naming the package: a
        // sentence of its own, without the cryptography library's error codes.
        try {
            ReadAll(stream);
            ADD_FAILURE() << c.name << ": read without an error";
        } catch (const CryptographicError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "The encrypted data is damaged or cut short, or was encrypted with another key.")
                << c.name;
        }
    }
}

TEST(BrotliDecodeStream, DecodesLargeAndEmptyInput) {
    Bytes text(1'000'000);
    std::iota(text.begin(), text.end(), 0);
    for (const Bytes& plain : {Bytes{}, RandomBytes(70'000), text}) {
        BrotliDecodeStream stream(Memory(Support::BrotliCompress(plain, 5)), 1024);
        EXPECT_EQ(ReadAll(stream, 4096), plain);
    }
}

TEST(BrotliDecodeStream, TruncatedOrInvalidDataFails) {
    const Bytes packed = Support::BrotliCompress(RandomBytes(10'000), 5);
    {
        BrotliDecodeStream stream(Memory(Bytes(packed.begin(), packed.begin() + 100)));
        EXPECT_THROW(ReadAll(stream), BrotliDecodeError);
    }
    {
        BrotliDecodeStream stream(Memory({}));
        EXPECT_THROW(ReadAll(stream), BrotliDecodeError);
    }
    {
        BrotliDecodeStream stream(Memory(Support::ToBytes("this is not brotli data, not at all")));
        EXPECT_THROW(ReadAll(stream), BrotliDecodeError);
    }
}

TEST(Streams, LayersStackOverAFile) {
    Support::ScratchFolder scratch;
    const Bytes plain = RandomBytes(200'000);
    Support::WriteFile(scratch / "f", Support::AesCbcEncrypt(Support::BrotliCompress(plain, 3), Key, Iv));
    BrotliDecodeStream stream(
        std::make_unique<AesCbcDecryptStream>(std::make_unique<FileStream>(scratch / "f"), Key, Iv));
    EXPECT_EQ(ReadAll(stream, 16384), plain);
}

// Whatever follows the Brotli stream is damage, found before the last bytes are handed out, and the layer
// below is read to its end, so a cipher checks its padding even when the stream ends blocks before it.
TEST(Streams, TheBrotliStreamMustEndWhereItsInputEnds) {
    const Bytes plain = RandomBytes(5'000);
    const Bytes packed = Support::BrotliCompress(plain, 5);
    Bytes appended = packed;
    appended.push_back(0);
    Bytes appendedStream = packed;
    appendedStream.insert(appendedStream.end(), packed.begin(), packed.end());
    for (const Bytes& input : {appended, appendedStream}) {
        BrotliDecodeStream stream(Memory(input), 64);
        EXPECT_THROW(ReadAll(stream, 100'000), TrailingDataError) << input.size();
    }

    // The Brotli stream, then 40 more bytes inside the ciphertext: 2 to 3 blocks the decompressor never
    // needs.
    Bytes extra = packed;
    extra.resize(packed.size() + 40, 0);
    const Bytes sound = Support::AesCbcEncrypt(packed, Key, Iv);
    const Bytes longer = Support::AesCbcEncrypt(extra, Key, Iv);
    Bytes badPadding = sound;
    badPadding.back() ^= 1;  // spoils only the last block, which holds nothing but padding and Brotli's tail
    struct Case {
        const char* name;
        Bytes cipher;
    };
    const Case cases[] = {
        {"plaintext after the stream", longer},
        {"ciphertext not a whole number of blocks", Bytes(longer.begin(), longer.end() - 3)},
        {"a block appended",
         [&] {
             Bytes c = sound;
             c.insert(c.end(), sound.end() - 16, sound.end());
             return c;
         }()},
        {"padding spoilt", badPadding},
    };
    for (const auto& c : cases) {
        BrotliDecodeStream stream(std::make_unique<AesCbcDecryptStream>(Memory(c.cipher), Key, Iv));
        try {
            ReadAll(stream, 100'000);
            ADD_FAILURE() << c.name << ": read without error";
        } catch (const CryptographicError&) {
        } catch (const TrailingDataError&) {
        }
    }
    BrotliDecodeStream stream(std::make_unique<AesCbcDecryptStream>(Memory(sound), Key, Iv));
    EXPECT_EQ(ReadAll(stream, 100'000), plain);
}

// With a wrong key the plaintext is noise, whose first bytes now and then read as a whole, short Brotli
// stream. Whatever the key, reading to the end must fail in the cipher or the decompressor.
TEST(Streams, AWrongKeyNeverReadsAsASoundStream) {
    // Many blocks, so the decompressor sees noise long before the cipher reaches its padding.
    const Bytes cipher = Support::AesCbcEncrypt(Support::BrotliCompress(RandomBytes(300), 5), Key, Iv);
    std::mt19937 random(7);
    int cipherFailures = 0;
    int decoderFailures = 0;
    for (int i = 0; i < 2000; ++i) {
        std::array<std::uint8_t, 32> key{};
        for (auto& b : key) {
            b = static_cast<std::uint8_t>(random());
        }
        BrotliDecodeStream stream(std::make_unique<AesCbcDecryptStream>(Memory(cipher), key, Iv));
        try {
            ReadAll(stream);
            ADD_FAILURE() << "key " << i << " read as a sound stream";
        } catch (const CryptographicError&) {
            ++cipherFailures;
        } catch (const BrotliDecodeError&) {
            ++decoderFailures;
        }
    }
    EXPECT_GT(cipherFailures + decoderFailures, 0);
}
