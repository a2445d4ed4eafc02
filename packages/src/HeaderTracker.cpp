#include "HeaderTracker.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace Tessel::Package::Core::Detail {

namespace {

// Octal, or base-256 when the high bit of the first byte is set; nullopt when malformed.
std::optional<std::uint64_t> ParseNumber(const std::uint8_t* field, std::size_t width) {
    if (field[0] & 0x80) {
        if (field[0] != 0x80) {
            return std::nullopt;  // negative or too large for what a tracker needs
        }
        std::uint64_t value = 0;
        for (std::size_t i = 1; i < width; ++i) {
            if (value >> 56) {
                return std::nullopt;
            }
            value = (value << 8) | field[i];
        }
        return value;
    }
    std::size_t i = 0;
    while (i < width && (field[i] == ' ' || field[i] == 0)) {
        if (field[i] == 0) {
            return 0;
        }
        ++i;
    }
    std::uint64_t value = 0;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) {
        if (value >> 60) {
            return std::nullopt;
        }
        value = value * 8 + (field[i] - '0');
    }
    return value;
}

std::string FieldText(const std::uint8_t* field, std::size_t width) {
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(field, 0, width));
    return std::string(reinterpret_cast<const char*>(field),
                       end != nullptr ? static_cast<std::size_t>(end - field) : width);
}

std::uint64_t Padding(std::uint64_t size) {
    return (512 - size % 512) % 512;
}

}  // namespace

void HeaderTracker::SkipData(std::uint64_t size) {
    remaining_ = size + Padding(size);
    state_ = remaining_ == 0 ? State::Header : State::Skip;
}

void HeaderTracker::Feed(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        switch (state_) {
            case State::Done:
            case State::Lost:
                return;
            case State::Skip: {
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, remaining_));
                data += n, size -= n, remaining_ -= n;
                if (remaining_ == 0) {
                    state_ = State::Header;
                }
                break;
            }
            case State::Extension: {
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, remaining_));
                extension_.append(reinterpret_cast<const char*>(data), n);
                data += n, size -= n, remaining_ -= n;
                if (remaining_ == 0) {
                    OnExtension();
                    if (state_ != State::Lost) {
                        remaining_ = padding_;
                        state_ = remaining_ == 0 ? State::Header : State::Skip;
                    }
                }
                break;
            }
            case State::Header:
            case State::SparseMap: {
                const std::size_t n = std::min(size, block_.size() - filled_);
                std::memcpy(block_.data() + filled_, data, n);
                data += n, size -= n, filled_ += n;
                if (filled_ < block_.size()) {
                    break;
                }
                filled_ = 0;
                if (state_ == State::Header) {
                    OnHeader();
                } else if (block_[504] == 0) {
                    SkipData(afterSparseMap_);
                }
                break;
            }
        }
    }
}

void HeaderTracker::OnHeader() {
    if (std::all_of(block_.begin(), block_.end(), [](std::uint8_t b) { return b == 0; })) {
        state_ = State::Done;
        return;
    }
    const auto stored = ParseNumber(block_.data() + 148, 8);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < block_.size(); ++i) {
        sum += (i >= 148 && i < 156) ? ' ' : block_[i];
    }
    const auto size = ParseNumber(block_.data() + 124, 12);
    if (!stored || *stored != sum || !size) {
        state_ = State::Lost;
        return;
    }
    const char type = static_cast<char>(block_[156]);
    switch (type) {
        case 'x':
        case 'X':
        case 'L':
        case 'K':
            if (*size > MaxExtension) {
                state_ = State::Lost;
                return;
            }
            extensionType_ = type;
            extension_.clear();
            remaining_ = *size;
            padding_ = Padding(*size);
            state_ = State::Extension;
            if (remaining_ == 0) {
                OnExtension();
                if (state_ != State::Lost) {
                    state_ = State::Header;
                }
            }
            return;
        case 'g':
        case 'A':
            SkipData(*size);
            return;
        case 'V':
            // libarchive steps over a label's header alone, whatever its size field says.
            labelSeen_ = true;
            return;
        default:
            break;
    }
    Record record;
    if (paxPath_) {
        record.name = *paxPath_;
    } else if (longName_) {
        record.name = *longName_;
    } else {
        record.name = FieldText(block_.data(), 100);
        const bool posix = std::memcmp(block_.data() + 257, "ustar\0", 6) == 0;
        const std::string prefix = posix ? FieldText(block_.data() + 345, 155) : std::string();
        if (!prefix.empty()) {
            record.name = prefix + "/" + record.name;
        }
    }
    if (paxLinkPath_) {
        record.linkTarget = *paxLinkPath_;
    } else if (longLink_) {
        record.linkTarget = *longLink_;
    } else {
        record.linkTarget = FieldText(block_.data() + 157, 100);
    }
    record.typeFlag = type;
    record.labelBefore = labelSeen_;
    const std::uint64_t dataSize = paxSize_.value_or(*size);
    longName_.reset();
    longLink_.reset();
    paxPath_.reset();
    paxLinkPath_.reset();
    paxSize_.reset();
    labelSeen_ = false;
    records_.push_back(std::move(record));
    if (type == 'S' && block_[482] != 0) {
        afterSparseMap_ = dataSize;
        state_ = State::SparseMap;
        return;
    }
    SkipData(dataSize);
}

void HeaderTracker::OnExtension() {
    if (extensionType_ == 'L' || extensionType_ == 'K') {
        (extensionType_ == 'L' ? longName_ : longLink_) = extension_.substr(0, extension_.find('\0'));
        return;
    }
    if (extensionType_ != 'x' && extensionType_ != 'X') {
        return;
    }
    // Records of the form "<length> <key>=<value>\n", the length counting the whole record.
    std::string_view rest = extension_;
    while (!rest.empty()) {
        const auto space = rest.find(' ');
        if (space == std::string_view::npos || space == 0 || space > 20) {
            return;
        }
        std::uint64_t length = 0;
        for (std::size_t i = 0; i < space; ++i) {
            if (rest[i] < '0' || rest[i] > '9') {
                return;
            }
            length = length * 10 + static_cast<std::uint64_t>(rest[i] - '0');
        }
        if (length <= space + 1 || length > rest.size()) {
            return;
        }
        std::string_view record = rest.substr(space + 1, length - space - 1);
        rest.remove_prefix(length);
        if (!record.empty() && record.back() == '\n') {
            record.remove_suffix(1);
        }
        const auto equals = record.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const auto key = record.substr(0, equals);
        const auto value = record.substr(equals + 1);
        if (key == "path" || key == "linkpath") {
            // As libarchive reads them: the text ends at its first NUL byte, and an empty one overrides
            // nothing, so the header's own field stands.
            auto& field = key == "path" ? paxPath_ : paxLinkPath_;
            const auto text = value.substr(0, value.find('\0'));
            if (text.empty()) {
                field.reset();
            } else {
                field = std::string(text);
            }
        } else if (key == "size") {
            std::uint64_t parsed = 0;
            for (char c : value) {
                if (c < '0' || c > '9' || parsed > (UINT64_MAX / 10) - 10) {
                    state_ = State::Lost;
                    return;
                }
                parsed = parsed * 10 + static_cast<std::uint64_t>(c - '0');
            }
            paxSize_ = parsed;
        }
    }
}

std::optional<HeaderTracker::Record> HeaderTracker::Match(const std::string& name) {
    if (state_ == State::Lost || records_.empty()) {
        state_ = State::Lost;
        return std::nullopt;
    }
    Record record = std::move(records_.front());
    records_.pop_front();
    if (!SameUpToConversion(record.name, name)) {
        state_ = State::Lost;
        records_.clear();
        return std::nullopt;
    }
    return record;
}

bool HeaderTracker::SameUpToConversion(const std::string& stored, const std::string& converted) {
    if (stored == converted) {
        return true;
    }
    const auto beyondAscii = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
    const auto firstStored = std::find_if(stored.begin(), stored.end(), beyondAscii);
    if (firstStored == stored.end()) {
        return false;  // nothing libarchive would convert
    }
    if (converted.empty()) {
        return true;  // a name libarchive could not convert at all
    }
    const auto firstConverted = std::find_if(converted.begin(), converted.end(), beyondAscii);
    if (firstConverted == converted.end()) {
        return false;
    }
    // The folders before the first converted character, and what follows the last one.
    const auto folders = [](const std::string& text, std::string::const_iterator first) {
        const auto head = std::string_view(text.data(), static_cast<std::size_t>(first - text.begin()));
        const auto slash = head.rfind('/');
        return slash == std::string_view::npos ? std::string_view() : head.substr(0, slash + 1);
    };
    const auto ending = [&beyondAscii](const std::string& text) {
        const auto last = std::find_if(text.rbegin(), text.rend(), beyondAscii);
        return std::string_view(text).substr(static_cast<std::size_t>(text.rend() - last));
    };
    return folders(stored, firstStored) == folders(converted, firstConverted) &&
           ending(stored) == ending(converted);
}

}  // namespace Tessel::Package::Core::Detail
