/*
 * Expands a composite format text in one left-to-right pass. Plain characters are copied, doubled
 * braces become single ones and each {n} is replaced by arguments[n]; any other use of a brace
 * throws FormatError.
 */
#include "properties/CompositeFormat.h"

namespace Corvane::Fenwick {

std::string FormatComposite(std::string_view format, std::span<const std::string> arguments) {
    std::string result;
    result.reserve(format.size());
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '}') {
            if (i + 1 < format.size() && format[i + 1] == '}') {
                result.push_back('}');
                ++i;
                continue;
            }
            throw FormatError();
        }
        if (c != '{') {
            result.push_back(c);
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '{') {
            result.push_back('{');
            ++i;
            continue;
        }
        // "{" index "}" with only digits between; alignment and format parts are not used by the launcher's
        // texts.
        std::size_t j = i + 1;
        std::size_t index = 0;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9') {
            index = index * 10 + static_cast<std::size_t>(format[j] - '0');
            // Keeps a long run of digits from wrapping the index.
            if (index > 1000000) {
                throw FormatError();
            }
            ++j;
        }
        // Rejects "{}", an unclosed "{0", "{0:x}" and an index past the last argument.
        if (j == i + 1 || j >= format.size() || format[j] != '}' || index >= arguments.size()) {
            throw FormatError();
        }
        result.append(arguments[index]);
        // With the loop's ++i this steps past the closing brace: "{12}" starting at 0 leaves i at
        // 4.
        i = j;
    }
    return result;
}

}  // namespace Corvane::Fenwick
