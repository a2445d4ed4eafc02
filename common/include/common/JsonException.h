// The one error that a malformed or mistyped JSON document raises. Its message names the fault and where it
// lies, since for the game configuration it reaches the player unchanged.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Explained.h"

namespace Corvane::LarkspurCommon {

class JsonException : public std::runtime_error, public Platform::Explained {
public:
    // line and column count from 1; the column counts characters, the offset bytes from the start of the
    // stream. file: the file that holds the document, where the reader knows it.
    JsonException(const std::string& description, std::uint64_t line, std::uint64_t column,
                  std::uint64_t byteOffset, const std::string& file = {})
        : std::runtime_error(description + " (line " + std::to_string(line) + ", column " +
                             std::to_string(column) + ", byte offset " + std::to_string(byteOffset) + ")"),
          Platform::Explained(
              file.empty() ? "SettingsUnreadable" : "FileSettingsUnreadable",
              file.empty() ? std::vector<std::string>{std::to_string(line), std::to_string(column)}
                           : std::vector<std::string>{file, std::to_string(line), std::to_string(column)}),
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
