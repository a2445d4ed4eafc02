// Compact JSON output: no white space between tokens. The writers of the record types drive it in their fixed
// key order; it only places separators and escapes text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/JsonEncodedText.h"

namespace Corvane::LarkspurCommon {

class JsonWriter {
public:
    void WriteStartObject();
    void WriteEndObject();
    void WriteStartArray();
    void WriteEndArray();
    void WritePropertyName(const JsonEncodedText& key);

    void WriteNullValue();
    void WriteBooleanValue(bool value);
    void WriteNumberValue(std::int64_t value);
    // None is written as null. Throws std::invalid_argument for text that is not valid UTF-8.
    void WriteStringValue(const std::optional<std::string>& value);

    void WriteBoolean(const JsonEncodedText& key, bool value);
    void WriteNumber(const JsonEncodedText& key, std::int64_t value);
    void WriteString(const JsonEncodedText& key, const std::optional<std::string>& value);

    std::string TakeOutput() { return std::move(out_); }

private:
    void BeforeValue();

    std::string out_;
    bool needsComma_ = false;
};

}  // namespace Corvane::LarkspurCommon
