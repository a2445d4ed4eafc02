// The error of a configured value that must be present but is none.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/Explained.h"
#include "services/LauncherFiles.h"

namespace Corvane::Fenwick {

// A configured value that must be present was none (the file held null): file is the game file that held it.
class ArgumentNullError : public std::invalid_argument, public Platform::Explained {
public:
    explicit ArgumentNullError(const std::string& parameterName,
                               const std::string& file = LauncherFiles::Configuration)
        : std::invalid_argument("The game file " + file + " has no value for \"" + parameterName +
                                "\". Please re-install or re-download the game."),
          Platform::Explained("SettingMissing", {file, parameterName}),
          parameterName_(parameterName) {}

    const std::string& ParameterName() const { return parameterName_; }

private:
    std::string parameterName_;
};

}  // namespace Corvane::Fenwick
