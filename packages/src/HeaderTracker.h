// libarchive reads every tar kind it does not know, and GNU's multi-volume, rename-script and sparse kinds,
// as regular files, and skips tape labels without a word. This tracker walks the same bytes libarchive is
// given, header by header, so the reader can tell those kinds apart and refuse them. It only speaks when its
// record agrees with libarchive's entry by name; once the two disagree it falls silent for the rest of the
// archive.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace Tessel::Package::Core::Detail {

class HeaderTracker {
public:
    struct Record {
        std::string name;
        char typeFlag = '0';
        bool labelBefore = false;  // a tape-volume label came before this entry
    };

    void Feed(const std::uint8_t* data, std::size_t size);

    // The header record behind libarchive's next entry, which is named name; nothing once out of step.
    std::optional<Record> Match(const std::string& name);

private:
    enum class State { Header, Skip, Extension, SparseMap, Done, Lost };
    static constexpr std::size_t MaxExtension = 1 << 20;

    void OnHeader();
    void OnExtension();
    void SkipData(std::uint64_t size);

    State state_ = State::Header;
    std::array<std::uint8_t, 512> block_{};
    std::size_t filled_ = 0;
    std::uint64_t remaining_ = 0;
    std::uint64_t padding_ = 0;
    std::uint64_t afterSparseMap_ = 0;
    char extensionType_ = 0;
    std::string extension_;
    std::optional<std::string> longName_;
    std::optional<std::string> paxPath_;
    std::optional<std::uint64_t> paxSize_;
    bool labelSeen_ = false;
    std::deque<Record> records_;
};

}  // namespace Tessel::Package::Core::Detail
