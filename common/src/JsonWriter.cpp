/*
 * Builds JSON text by appending straight to the string out_, with no indentation and no check that
 * calls nest correctly. The flag needsComma_ decides whether a comma precedes the next value or
 * property name: opening a container clears it, and every written value or closed container sets
 * it. For example, WriteStartObject, WriteNumber("a", 1), WriteBoolean("b", true), WriteEndObject
 * gives {"a":1,"b":true}.
 */
#include "common/JsonWriter.h"

#include <charconv>

namespace Corvane::LarkspurCommon {

void JsonWriter::BeforeValue() {
    if (needsComma_) {
        out_ += ',';
    }
    needsComma_ = true;
}

void JsonWriter::WriteStartObject() {
    BeforeValue();
    out_ += '{';
    needsComma_ = false;
}

void JsonWriter::WriteEndObject() {
    out_ += '}';
    needsComma_ = true;
}

void JsonWriter::WriteStartArray() {
    BeforeValue();
    out_ += '[';
    needsComma_ = false;
}

void JsonWriter::WriteEndArray() {
    out_ += ']';
    needsComma_ = true;
}

void JsonWriter::WritePropertyName(const JsonEncodedText& key) {
    if (needsComma_) {
        out_ += ',';
    }
    out_ += '"';
    // Keys arrive already encoded, so they are copied without escaping.
    out_ += key.EncodedValue();
    out_ += "\":";
    // Cleared so the value after the colon gets no comma; that value's BeforeValue sets the flag
    // again.
    needsComma_ = false;
}

void JsonWriter::WriteNullValue() {
    BeforeValue();
    out_ += "null";
}

void JsonWriter::WriteBooleanValue(bool value) {
    BeforeValue();
    out_ += value ? "true" : "false";
}

void JsonWriter::WriteNumberValue(std::int64_t value) {
    BeforeValue();
    // 24 bytes hold any int64 in decimal; the longest, the minimum with its sign, takes 20
    // characters.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out_.append(digits, result.ptr);
}

void JsonWriter::WriteStringValue(const std::optional<std::string>& value) {
    if (!value) {
        WriteNullValue();
        return;
    }
    BeforeValue();
    out_ += '"';
    JsonEncodedText::AppendEscaped(out_, *value);
    out_ += '"';
}

void JsonWriter::WriteBoolean(const JsonEncodedText& key, bool value) {
    WritePropertyName(key);
    WriteBooleanValue(value);
}

void JsonWriter::WriteNumber(const JsonEncodedText& key, std::int64_t value) {
    WritePropertyName(key);
    WriteNumberValue(value);
}

void JsonWriter::WriteString(const JsonEncodedText& key, const std::optional<std::string>& value) {
    WritePropertyName(key);
    WriteStringValue(value);
}

}  // namespace Corvane::LarkspurCommon
