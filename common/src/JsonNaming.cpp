/*
 * Converts a name to camel case by lowering its leading run of capitals.
 */
#include "common/JsonNaming.h"

namespace Corvane::LarkspurCommon {

namespace {

bool IsUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

char ToLower(char c) {
    return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string JsonNaming::CamelCase(std::string_view name) {
    std::string key(name);
    if (key.empty() || !IsUpper(key[0])) {
        return key;
    }
    // For example "URLValue" becomes "urlValue", because the capital just before a lower-case
    // letter stays upper. "Name" becomes "name", and "AB C" becomes "ab C" because the letter
    // before the space is lowered.
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (i == 1 && !IsUpper(key[i])) {
            break;
        }
        const bool hasNext = i + 1 < key.size();
        if (i > 0 && hasNext && !IsUpper(key[i + 1])) {
            if (key[i + 1] == ' ') {
                key[i] = ToLower(key[i]);
            }
            break;
        }
        key[i] = ToLower(key[i]);
    }
    return key;
}

}  // namespace Corvane::LarkspurCommon
