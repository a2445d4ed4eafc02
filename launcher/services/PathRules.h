// How a path taken from the configuration becomes a usable path: its '/' become the platform's separator, and
// it is joined to its base folder by the platform's join, in which a rooted part discards what stands before
// it. No other change is made: no trimming, no check of the characters, no removal of parent-folder steps.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "common/RecordTypes.h"

namespace Corvane::Fenwick {

// A configured value that must be present was none (the file held null): file is the game file that held it.
class ArgumentNullError : public std::invalid_argument {
public:
    explicit ArgumentNullError(const std::string& parameterName, const std::string& file = "GameConfig.lkcf")
        : std::invalid_argument("The game file " + file + " has no value for \"" + parameterName +
                                "\". Please re-install or re-download the game."),
          parameterName_(parameterName) {}

    const std::string& ParameterName() const { return parameterName_; }

private:
    std::string parameterName_;
};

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
};

}  // namespace Corvane::Fenwick
