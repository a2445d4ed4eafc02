// libarchive reads every tar kind it does not know, and GNU's multi-volume, rename-script and sparse kinds,
// as regular files, and skips tape labels without a word; and it hands out pax names and link texts
// converted for the locale, normalised to composed Unicode on the way. This tracker walks the same bytes
// libarchive is given, header by header, so the reader can tell those kinds apart and refuse them, and can
// give every name and link text as the archive stores it. It only speaks when its record agrees with
// libarchive's entry by name (up to that conversion); once the two disagree it falls silent for the rest of
// the archive.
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
        std::string name;        // as stored: pax path, GNU long name, or the header's prefix and name
        std::string linkTarget;  // as stored: pax linkpath, GNU long link, or the header's link name
        char typeFlag = '0';
        bool labelBefore = false;  // a tape-volume label came before this entry
    };

    void Feed(const std::uint8_t* data, std::size_t size);

    // The header record behind libarchive's next entry, which is named name; nothing once out of step.
    std::optional<Record> Match(const std::string& name);

    // Whether converted is what libarchive's conversion for the locale may have made of the stored name:
    // the same bytes, or, for a name with bytes outside ASCII, one whose folders before the first such
    // byte and whose ending after the last one are the same.
    static bool SameUpToConversion(const std::string& stored, const std::string& converted);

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
    std::optional<std::string> longLink_;
    std::optional<std::string> paxPath_;
    std::optional<std::string> paxLinkPath_;
    std::optional<std::uint64_t> paxSize_;
    bool labelSeen_ = false;
    std::deque<Record> records_;
};

}  // namespace Tessel::Package::Core::Detail
