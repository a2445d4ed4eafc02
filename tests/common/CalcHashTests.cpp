/*
 * Checks LarkspurUtilities::CalcHash against fixed BLAKE3 digests of generated files. It also
 * checks that the result depends only on file content, that file-system errors reach the caller as
 * filesystem_error, and that an already-cancelled token stops the hash with
 * OperationCanceledError. Each test writes its inputs into a fresh ScratchFolder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "common/LarkspurUtilities.h"
#include "platform/Stream.h"
#include "support/Encoding.h"
#include "support/Scratch.h"

using Corvane::LarkspurCommon::LarkspurUtilities;
using Support::Bytes;

namespace {

// Bytes i mod 251: the input pattern of the published BLAKE3 test vectors.
Bytes Pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i % 251);
    }
    return bytes;
}

struct DigestCase {
    std::size_t size;
    const char* digest;  // from an independent BLAKE3 implementation
};

// Sizes around BLAKE3's 1024-byte chunk and the 131072-byte read block, where a streaming fault would show.
constexpr DigestCase DigestCases[] = {
    {0, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"},
    {1, "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213"},
    {1024, "42214739f095a406f3fc83deb889744ac00df831c10daa55189b5d121c855af7"},
    {1025, "d00278ae47eb27b34faecf67b4fe263f82d5412916c1ffd97c8cb7fb814b8444"},
    {131072, "306baba93b1a393cbd35172837c98b0f59a41f64e1b2682ae102d8b2534b9e1c"},
    {131073, "f837d4254d24ba3d50fe3743d46e4af6db5f5d6ab0469197d94e7ba1e906c4d8"},
    {400000, "6e5b7b875c97872da29e27c09ac8f4a3c2eca94e95f6eae2d2e87caf1cf22b2e"},
};

}  // namespace

TEST(CalcHash, GivesTheReferenceDigestAsLowercaseHex) {
    Support::ScratchFolder scratch;
    const std::regex lowercaseHex("[0-9a-f]{64}");
    for (const auto& c : DigestCases) {
        // Each size gets its own file, so no case reads a file written by an earlier one.
        const auto path = scratch / ("pattern-" + std::to_string(c.size));
        Support::WriteFile(path, Pattern(c.size));
        const std::string digest = LarkspurUtilities::CalcHash(path.string());
        EXPECT_EQ(digest, c.digest) << "size " << c.size;
        // regex_match requires the whole digest to be exactly 64 lowercase hex digits, with no
        // prefix or trailing text.
        EXPECT_TRUE(std::regex_match(digest, lowercaseHex)) << digest;
    }
}

TEST(CalcHash, DependsOnlyOnTheBytes) {
    Support::ScratchFolder scratch;
    const Bytes content = Pattern(300'000);
    Support::WriteFile(scratch / "a.bin", content);
    Support::WriteFile(scratch / "folder with space" / "Ünïcode name", content);
    // The first copy gets the file clock's epoch as its modification time and read-only
    // permission, and the second copy sits under a path with a space and non-ASCII characters. If
    // any of these leaked into the hash, the two results would differ from the one digest of the
    // bytes.
    std::filesystem::last_write_time(scratch / "a.bin", std::filesystem::file_time_type{});
    std::filesystem::permissions(scratch / "a.bin", std::filesystem::perms::owner_read);

    const std::string expected = Support::Blake3Hex(content);
    EXPECT_EQ(LarkspurUtilities::CalcHash((scratch / "a.bin").string()), expected);
    EXPECT_EQ(LarkspurUtilities::CalcHash((scratch / "folder with space" / "Ünïcode name").string()),
              expected);
}

TEST(CalcHash, FileSystemFailuresPassThrough) {
    Support::ScratchFolder scratch;
    std::filesystem::create_directories(scratch / "folder");
    for (const std::string& path :
         {(scratch / "absent").string(), (scratch / "folder").string(), std::string()}) {
        EXPECT_THROW(LarkspurUtilities::CalcHash(path), std::filesystem::filesystem_error) << path;
    }
}

TEST(CalcHash, CancelledTokenStopsTheRead) {
    Support::ScratchFolder scratch;
    Support::WriteFile(scratch / "f.bin", Pattern(10));
    std::stop_source source;
    // The stop is requested before the call, so the token is cancelled from the start, even for a
    // 10-byte file.
    source.request_stop();
    EXPECT_THROW(LarkspurUtilities::CalcHash((scratch / "f.bin").string(), source.get_token()),
                 Platform::OperationCanceledError);
}
