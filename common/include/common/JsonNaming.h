#pragma once

#include <string>
#include <string_view>

namespace Corvane::LarkspurCommon {

// Turns a property name into its JSON key. A leading run of capitals is lowered, except its last capital when
// a lower-case letter follows it: "PackageId" gives "packageId", "ABCDef" gives "abcDef", "ABC" gives "abc".
struct JsonNaming {
    static std::string CamelCase(std::string_view name);
};

}  // namespace Corvane::LarkspurCommon
