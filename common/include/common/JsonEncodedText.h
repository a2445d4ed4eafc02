#pragma once

#include <string>
#include <string_view>

namespace Corvane::LarkspurCommon {

// A text escaped once for JSON output, so that writers can put fixed keys out without escaping them again.
class JsonEncodedText {
public:
    // Throws std::invalid_argument when utf8 is not valid UTF-8.
    static JsonEncodedText Encode(std::string_view utf8);

    // The escaped characters, without the surrounding quotes.
    const std::string& EncodedValue() const { return value_; }

    // Appends utf8 escaped to out: printable ASCII stays as it is except the backslash and the marks
    // " & ' + < > ` (which could break out of HTML or script around the document); everything else is a \u
    // escape of its UTF-16 code units in upper-case hex, or a short escape where JSON has one.
    static void AppendEscaped(std::string& out, std::string_view utf8);

private:
    explicit JsonEncodedText(std::string value) : value_(std::move(value)) {}
    std::string value_;
};

}  // namespace Corvane::LarkspurCommon
