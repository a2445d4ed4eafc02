// How a path taken from the configuration becomes a usable path: its '/' become the platform's separator, and
// it is joined to its base folder by the platform's join, in which a rooted part discards what stands before
// it. No other change is made: no trimming, no check of the characters, no removal of parent-folder steps.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/RecordTypes.h"
#include "services/ArgumentNullError.h"

namespace Corvane::Fenwick {

class PathRules {
public:
    PathRules() = delete;

    // The configured path with every '/' turned into the platform's separator. name names the setting in the
    // error when the value is none.
    static std::string Convert(const LarkspurCommon::Text& path, const std::string& name);

    // An empty part is skipped; a rooted part discards what stands before it; otherwise one separator goes
    // between the parts unless the first already ends in one. Three parts join as the first two, then the
    // third.
    static std::string Join(std::string_view first, std::string_view second);
    static std::string Join(std::string_view first, std::string_view second, std::string_view third);

    // The file that a catalog's FileName names beneath its base folder, as the names on the way joined by
    // '/', with empty and "." steps dropped: one spelling per file. None for a name that leads nowhere
    // beneath the folder (rooted, with a ".." step, or the folder itself).
    static std::optional<std::string> NameBeneath(const LarkspurCommon::Text& fileName);
};

}  // namespace Corvane::Fenwick
