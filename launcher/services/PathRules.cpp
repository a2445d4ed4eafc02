/*
 * Turns configured paths into platform paths. Convert rejects a missing value and swaps each '/'
 * for the platform separator, Join hands off to the platform's combine, and NameBeneath converts a
 * catalog name and rejoins with '/' the steps the platform finds beneath the folder.
 */
#include "services/PathRules.h"

#include <algorithm>

#include "platform/FileStream.h"
#include "platform/Paths.h"

namespace Corvane::Fenwick {

std::string PathRules::Convert(const LarkspurCommon::Text& path, const std::string& name) {
    if (!path) {
        throw ArgumentNullError(name);
    }
    std::string converted = *path;
    std::replace(converted.begin(), converted.end(), '/', Platform::DirectorySeparator);
    return converted;
}

std::string PathRules::Join(std::string_view first, std::string_view second) {
    return Platform::CombinePaths(first, second);
}

std::string PathRules::Join(std::string_view first, std::string_view second, std::string_view third) {
    return Platform::CombinePaths(Platform::CombinePaths(first, second), third);
}

std::optional<std::string> PathRules::NameBeneath(const LarkspurCommon::Text& fileName) {
    const auto names = Platform::NamesBeneath(Convert(fileName, "FileName"));
    // A missing list and an empty one both give none.
    if (!names || names->empty()) {
        return std::nullopt;
    }
    std::string joined;
    for (const auto& name : *names) {
        if (!joined.empty()) {
            // Always '/', whatever the platform separator, so one file has one spelling.
            joined += '/';
        }
        joined += name;
    }
    return joined;
}

}  // namespace Corvane::Fenwick
