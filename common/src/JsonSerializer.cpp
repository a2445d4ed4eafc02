// The streaming reader. Boost.JSON's incremental parser checks the syntax (strict RFC 8259, UTF-8, surrogate
// pairs, nesting depth); the handler below maps its events onto the type information, checks each value's
// kind and range, and skips what no table names. The reader itself skips a byte-order mark and tracks line
// and column for the messages, which the parser does not.
#include "common/JsonSerializer.h"

#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace Corvane::LarkspurCommon {

namespace JsonDetail {

namespace {

// The number of bytes requested from the stream on each read; the buffer is reused for every
// block.
constexpr std::size_t kBlockSize = 16384;
// The parser's depth limit, also quoted in the too-deep message.
constexpr std::size_t kMaxDepth = 64;

// These phrases appear in messages, and the text, object and array kinds say "or null" to match
// what on_null accepts.
std::string_view KindName(JsonValueKind kind) {
    switch (kind) {
        case JsonValueKind::Flag:
            return "true or false";
        case JsonValueKind::Int32:
            return "a 32-bit integer";
        case JsonValueKind::Int64:
            return "a 64-bit integer";
        case JsonValueKind::Text:
            return "a string or null";
        case JsonValueKind::Object:
            return "an object or null";
        case JsonValueKind::Array:
            return "an array or null";
    }
    return "a value";
}

// Where the reader stands in the text, for messages.
class TextPosition {
public:
    void Advance(const char* data, std::size_t size) {
        offset_ += size;
        const char* end = data + size;
        const char* tail = data;
        for (const char* p = data;
             (p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr;) {
            ++line_;
            tail = ++p;
            column_ = 1;
        }
        // Continuation bytes of UTF-8 sequences do not start a character.
        column_ +=
            std::count_if(tail, end, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    }
    // Used for the byte-order mark: it moves the offset only, so the first character still reports
    // column 1.
    void SkipBytes(std::size_t size) { offset_ += size; }

    std::uint64_t Line() const { return line_; }
    std::uint64_t Column() const { return column_; }
    std::uint64_t Offset() const { return offset_; }

private:
    std::uint64_t offset_ = 0;
    std::uint64_t line_ = 1;
    std::uint64_t column_ = 1;
};

// The event handler for boost::json::basic_parser. expected_ holds the type of the next value, and
// frames_ holds one open reader for each object or array that is being built.
class ReadHandler {
public:
    // basic_parser requires these limits; the largest size_t means the handler sets no size limit.
    static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

    explicit ReadHandler(const JsonTypeInfoBase& rootType) : rootType_(rootType) {}

    const std::string& Error() const { return error_; }
    // Empty if the document was the literal null, or if no value was read.
    std::shared_ptr<void> TakeResult() { return std::move(result_); }

    bool on_document_begin(boost::json::error_code&) {
        expected_ = &rootType_;
        return true;
    }
    bool on_document_end(boost::json::error_code&) { return true; }

    bool on_object_begin(boost::json::error_code& ec) {
        if (Skipping()) {
            ++skipDepth_;
            return true;
        }
        if (expected_->Kind() != JsonValueKind::Object) {
            return Mismatch("an object", ec);
        }
        // expected_ stays null until a key names a known property.
        frames_.push_back({expected_->BeginRead(), expected_, {}});
        expected_ = nullptr;
        return true;
    }

    bool on_object_end(std::size_t, boost::json::error_code&) { return EndContainer(); }

    bool on_array_begin(boost::json::error_code& ec) {
        if (Skipping()) {
            ++skipDepth_;
            return true;
        }
        // An array as the root is refused here, and Mismatch then reports that the root must be an
        // object or null.
        if (frames_.empty() || expected_->Kind() != JsonValueKind::Array) {
            return Mismatch("an array", ec);
        }
        // An array frame takes the key of the enclosing object, so that messages about its
        // elements can name it.
        frames_.push_back({expected_->BeginRead(), expected_, frames_.back().key});
        // Every element of the array is expected to be of the element type.
        expected_ = expected_->ElementType();
        return true;
    }

    bool on_array_end(std::size_t, boost::json::error_code&) { return EndContainer(); }

    bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        // Keys arrive while expected_ is null, so only skipDepth_ tells whether the key lies
        // inside a skipped value.
        if (skipDepth_ == 0) {
            text_.append(s.data(), s.size());
        }
        return true;
    }

    bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        if (skipDepth_ > 0) {
            return true;
        }
        text_.append(s.data(), s.size());
        Frame& frame = frames_.back();
        // A null result from SelectKey marks an unknown key, so the value that follows is skipped.
        expected_ = frame.reader->SelectKey(text_);
        frame.key = std::move(text_);
        text_.clear();
        return true;
    }

    bool on_string_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        // Parts are gathered only when a string is wanted; otherwise on_string reports the
        // mismatch.
        if (!Skipping() && expected_->Kind() == JsonValueKind::Text) {
            text_.append(s.data(), s.size());
        }
        return true;
    }

    bool on_string(boost::json::string_view s, std::size_t, boost::json::error_code& ec) {
        if (Skipping()) {
            return true;
        }
        if (expected_->Kind() != JsonValueKind::Text || frames_.empty()) {
            return Mismatch("a string", ec);
        }
        text_.append(s.data(), s.size());
        std::string value = std::move(text_);
        text_.clear();
        Deliver(std::move(value));
        return true;
    }

    bool on_number_part(boost::json::string_view s, boost::json::error_code&) {
        if (!Skipping() && IsInteger(expected_->Kind())) {
            number_.append(s.data(), s.size());
        }
        return true;
    }

    bool on_int64(std::int64_t value, boost::json::string_view s, boost::json::error_code& ec) {
        if (Skipping()) {
            return true;
        }
        if (!IsInteger(expected_->Kind()) || frames_.empty()) {
            return Mismatch("a number", ec);
        }
        // A value that fits 64 bits is range-checked only when the field is Int32; for example
        // 3000000000 is refused.
        if (expected_->Kind() == JsonValueKind::Int32 && (value < std::numeric_limits<std::int32_t>::min() ||
                                                          value > std::numeric_limits<std::int32_t>::max())) {
            return OutOfRange(s, ec);
        }
        number_.clear();
        Deliver(value);
        return true;
    }

    bool on_uint64(std::uint64_t, boost::json::string_view s, boost::json::error_code& ec) {
        // Only integers above the signed 64-bit range arrive here.
        if (Skipping()) {
            return true;
        }
        if (!IsInteger(expected_->Kind()) || frames_.empty()) {
            return Mismatch("a number", ec);
        }
        // Any integer that reaches here is too large even for Int64.
        return OutOfRange(s, ec);
    }

    bool on_double(double, boost::json::string_view s, boost::json::error_code& ec) {
        if (Skipping()) {
            return true;
        }
        if (!IsInteger(expected_->Kind()) || frames_.empty()) {
            return Mismatch("a number", ec);
        }
        // number_ already holds any earlier parts, so with this last part it has the whole
        // literal.
        number_.append(s.data(), s.size());
        // With no '.', 'e' or 'E' the literal was an integer too large for uint64, so it is
        // reported as out of range rather than as a fraction.
        if (number_.find_first_of(".eE") == std::string::npos) {
            return OutOfRange({}, ec);
        }
        return Fail("Invalid value" + ForKey() + ": " + std::string(KindName(expected_->Kind())) +
                        " must have no fraction and no exponent, found " + number_,
                    ec);
    }

    bool on_bool(bool value, boost::json::error_code& ec) {
        if (Skipping()) {
            return true;
        }
        if (expected_->Kind() != JsonValueKind::Flag || frames_.empty()) {
            return Mismatch(value ? "true" : "false", ec);
        }
        Deliver(value);
        return true;
    }

    bool on_null(boost::json::error_code& ec) {
        if (Skipping()) {
            return true;
        }
        switch (expected_->Kind()) {
            case JsonValueKind::Text:
            case JsonValueKind::Object:
            case JsonValueKind::Array:
                // A null root leaves result_ empty instead of failing.
                if (frames_.empty()) {
                    expected_ = nullptr;  // the literal null as the whole document: no record
                } else {
                    Deliver(std::monostate{});
                }
                return true;
            default:
                return Mismatch("null", ec);
        }
    }

    // Comments are refused by the parser's options before they reach here.
    bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

private:
    struct Frame {
        std::unique_ptr<ReadFrame> reader;
        const JsonTypeInfoBase* type;
        std::string key;  // the key being read, for messages; for arrays the key that holds the array
    };

    static bool IsInteger(JsonValueKind kind) {
        return kind == JsonValueKind::Int32 || kind == JsonValueKind::Int64;
    }

    // True while the value at hand belongs to an unknown key, or lies inside such a value.
    bool Skipping() const { return skipDepth_ > 0 || expected_ == nullptr; }

    // The end of a skipped container only unwinds skipDepth_. Otherwise the reader finishes, and
    // its value goes either to result_ (for the root) or to the enclosing frame.
    bool EndContainer() {
        if (skipDepth_ > 0) {
            --skipDepth_;
            return true;
        }
        std::shared_ptr<void> value = frames_.back().reader->Finish();
        frames_.pop_back();
        if (frames_.empty()) {
            result_ = std::move(value);
            expected_ = nullptr;
            return true;
        }
        Deliver(std::move(value));
        return true;
    }

    // Hands a finished value to the innermost reader and sets what comes next.
    void Deliver(ReadValue value) {
        Frame& frame = frames_.back();
        frame.reader->Accept(std::move(value));
        // Inside an array the next value is another element; inside an object a key comes first.
        expected_ = frame.type->Kind() == JsonValueKind::Array ? frame.type->ElementType() : nullptr;
    }

    // Names the place of the fault for messages, such as for "name" or for an element of
    // "packages".
    std::string ForKey() const {
        if (frames_.empty()) {
            return " for the root";
        }
        const Frame& frame = frames_.back();
        if (frame.type->Kind() == JsonValueKind::Array) {
            return " for an element of \"" + frame.key + "\"";
        }
        return " for \"" + frame.key + "\"";
    }

    // With no open frame the value was the root itself, so that message takes precedence.
    bool Mismatch(std::string_view found, boost::json::error_code& ec) {
        if (frames_.empty()) {
            return Fail("The document's root must be an object or null, found " + std::string(found), ec);
        }
        return Fail("Invalid value" + ForKey() + ": expected " + std::string(KindName(expected_->Kind())) +
                        ", found " + std::string(found),
                    ec);
    }

    // Appends the last part so that the message shows the full literal, such as 3000000000.
    bool OutOfRange(boost::json::string_view s, boost::json::error_code& ec) {
        number_.append(s.data(), s.size());
        return Fail("Invalid value" + ForKey() + ": " + number_ + " is outside the range of " +
                        std::string(KindName(expected_->Kind())),
                    ec);
    }

    // Any error code stops the parser. The message kept here takes precedence in
    // DescribeParserError over the parser's own text.
    bool Fail(std::string message, boost::json::error_code& ec) {
        error_ = std::move(message);
        ec = boost::json::error::syntax;
        return false;
    }

    // A reference, so the root type must outlive the handler.
    const JsonTypeInfoBase& rootType_;
    // Null means a key comes next, the value is being skipped, or the root is complete.
    const JsonTypeInfoBase* expected_ = nullptr;
    std::vector<Frame> frames_;
    // The nesting depth of objects and arrays inside a skipped value.
    std::size_t skipDepth_ = 0;
    std::string text_;
    std::string number_;
    std::string error_;
    std::shared_ptr<void> result_;
};

using Parser = boost::json::basic_parser<ReadHandler>;

// The four white-space characters that JSON allows between tokens.
bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string DescribeParserError(const boost::json::error_code& ec, const ReadHandler& handler, bool empty) {
    if (!handler.Error().empty()) {
        return handler.Error();
    }
    if (ec == boost::json::error::too_deep) {
        return "The document nests objects and arrays more than " + std::to_string(kMaxDepth) +
               " levels deep";
    }
    // For example an input of only spaces gives the first message, and an unclosed "{" gives the
    // second.
    if (ec == boost::json::error::incomplete) {
        return empty ? "The document holds no JSON value" : "The document ends inside its root value";
    }
    return "Invalid JSON: " + ec.message();
}

// Feeds one block to the parser; throws at the first fault with its position. empty stays true while the text
// seen so far is white space only.
void Feed(Parser& parser, const char* data, std::size_t size, bool more, TextPosition& position,
          bool& empty) {
    // Once a non-white-space byte has been seen, empty stays false for later blocks.
    if (empty) {
        empty = std::all_of(data, data + size, IsWhiteSpace);
    }
    boost::json::error_code ec;
    const std::size_t consumed = parser.write_some(more, data, size, ec);
    if (ec) {
        // The clamp keeps the position inside this block if consumed exceeds size.
        position.Advance(data, std::min(consumed, size));
        throw JsonException(DescribeParserError(ec, parser.handler(), empty), position.Line(),
                            position.Column(), position.Offset());
    }
    position.Advance(data, consumed);
    if (consumed < size) {
        // The parser stops at the first character after the root value and its trailing white space.
        throw JsonException("Unexpected data after the root value", position.Line(), position.Column(),
                            position.Offset());
    }
}

}  // namespace

// Streams the whole text through the parser, one block at a time. It returns the root record, or
// an empty pointer for a null document, and throws JsonException with the line, column and offset
// of the first fault.
std::shared_ptr<void> ReadDocument(Platform::Stream& utf8Json, const JsonTypeInfoBase& rootType,
                                   std::stop_token token) {
    // The default options of boost::json::parse_options are strict, so only the depth limit is
    // set.
    boost::json::parse_options options;  // strict: no comments, no trailing commas, valid UTF-8 only
    options.max_depth = kMaxDepth;
    Parser parser(options, rootType);
    TextPosition position;
    bool empty = true;

    std::vector<std::uint8_t> buffer(kBlockSize);
    const std::span<std::uint8_t> whole(buffer);
    bool first = true;
    for (;;) {
        std::size_t size = utf8Json.Read(whole, token);
        std::size_t start = 0;
        if (first) {
            first = false;
            // Gather enough bytes to tell whether the text starts with a byte-order mark.
            static constexpr std::uint8_t kBom[] = {0xEF, 0xBB, 0xBF};
            // A first read of just 0xEF, or of 0xEF 0xBB, is topped up until three bytes arrive,
            // the bytes stop matching the mark, or the stream ends.
            while (size > 0 && size < 3 &&
                   std::ranges::equal(whole.first(size), std::span(kBom).first(size))) {
                const std::size_t more = utf8Json.Read(whole.subspan(size), token);
                if (more == 0) {
                    break;
                }
                size += more;
            }
            if (size >= 3 && std::equal(kBom, kBom + 3, buffer.begin())) {
                start = 3;
                position.SkipBytes(3);
            }
        }
        // A read of zero bytes marks the end of the stream.
        if (size == 0) {
            break;
        }
        // more is true because the stream may still hold bytes.
        Feed(parser, reinterpret_cast<const char*>(buffer.data()) + start, size - start, true, position,
             empty);
    }
    // The final call with more set to false makes the parser finish. An unclosed root or an empty
    // text fails here with the incomplete error.
    Feed(parser, "", 0, false, position, empty);
    return parser.handler().TakeResult();
}

}  // namespace JsonDetail

}  // namespace Corvane::LarkspurCommon
