// Reads a tar archive (POSIX ustar and pax, GNU, pre-POSIX) entry by entry from a byte stream that it owns.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <string>

#include "platform/Stream.h"

namespace Tessel::Package::Core {

enum class TarEntryKind {
    RegularFile,      // typeflags '0', '7' and NUL
    HardLink,         // '1'
    SymbolicLink,     // '2'
    CharacterDevice,  // '3'
    BlockDevice,      // '4'
    Directory,        // '5'
    Fifo,             // '6'
    DirectoryList,    // GNU 'D'
    Other,            // every other kind, see TarEntry::TypeFlag
};

struct TarEntry {
    std::string Name;        // the bytes as stored (after pax and GNU long-name records), never converted
    std::string LinkTarget;  // for symbolic and hard links, as stored too
    TarEntryKind Kind = TarEntryKind::RegularFile;
    char TypeFlag = '0';
    std::int64_t Size = 0;  // bytes of data that follow the header
    bool HasModificationTime = false;
    std::int64_t ModificationSeconds = 0;
    long ModificationNanoseconds = 0;
};

// The entry's kind in words, for an error that refuses it: "symbolic link", "sparse file (typeflag 'S')".
std::string DescribeEntryKind(const TarEntry& entry);

// A piece of the current entry's data, valid until the next call on the reader.
struct TarDataBlock {
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    std::int64_t Offset = 0;  // position of Data within the entry (sparse entries leave holes)
};

class TarArchiveReader {
public:
    explicit TarArchiveReader(Platform::StreamPtr source);
    ~TarArchiveReader();
    TarArchiveReader(const TarArchiveReader&) = delete;
    TarArchiveReader& operator=(const TarArchiveReader&) = delete;

    // Moves to the next entry; false at the end of the archive. pax global headers are skipped. Errors of the
    // stream below pass through unchanged; invalid tar data is ArchiveFormatError.
    bool Next(std::stop_token token = {});
    const TarEntry& Entry() const { return entry_; }

    // The next piece of the current entry's data; false when the entry has no more.
    bool ReadBlock(TarDataBlock& block, std::stop_token token = {});

private:
    struct State;
    std::unique_ptr<State> state_;
    TarEntry entry_;
};

}  // namespace Tessel::Package::Core
