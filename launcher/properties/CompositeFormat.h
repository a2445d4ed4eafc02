// Composite formatting of the launcher's texts: "{0}" and "{1}" stand for the caller's arguments as text,
// "{{" and
// "}}" for single braces, and every other character stays as it is.
#pragma once

#include <array>
#include <concepts>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Corvane::Fenwick {

// A format text that is malformed, or names an argument that was not given.
class FormatError : public std::runtime_error {
public:
    FormatError() : std::runtime_error("Input string was not in a correct format.") {}
};

std::string FormatComposite(std::string_view format, std::span<const std::string> arguments);

namespace Detail {

inline std::string ToText(std::string_view text) {
    return std::string(text);
}

template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) std::string ToText(T value) {
    return std::to_string(value);
}

}  // namespace Detail

template <class... Arguments>
std::string Format(std::string_view format, const Arguments&... arguments) {
    const std::array<std::string, sizeof...(Arguments)> texts{Detail::ToText(arguments)...};
    return FormatComposite(format, texts);
}

}  // namespace Corvane::Fenwick
