// The one error that a malformed or mistyped JSON document raises. Its message names the fault and where it
// lies, since for the game configuration it reaches the player unchanged.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Corvane::LarkspurCommon {

class JsonException : public std::runtime_error {
public:
    // line and column count from 1; the column counts characters, the offset bytes from the start of the
    // stream.
    JsonException(const std::string& description, std::uint64_t line, std::uint64_t column,
                  std::uint64_t byteOffset)
        : std::runtime_error(description + " (line " + std::to_string(line) + ", column " +
                             std::to_string(column) + ", byte offset " + std::to_string(byteOffset) + ")"),
          description_(description),
          line_(line),
          column_(column),
          byteOffset_(byteOffset) {}

    // The fault without its place.
    const std::string& Description() const { return description_; }
    std::uint64_t Line() const { return line_; }
    std::uint64_t Column() const { return column_; }
    std::uint64_t ByteOffset() const { return byteOffset_; }

private:
    std::string description_;
    std::uint64_t line_;
    std::uint64_t column_;
    std::uint64_t byteOffset_;
};

}  // namespace Corvane::LarkspurCommon
