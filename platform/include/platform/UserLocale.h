#pragma once

#include <string>
#include <string_view>

namespace Platform {

// The user-interface language the user chose, as a culture name such as "el-GR" or "en", or the empty text
// for the invariant culture. Linux: the first entry of $LANGUAGE unless the locale is "C" or "POSIX", else
// the first non-empty of $LC_ALL, $LC_MESSAGES and $LANG.
std::string UserInterfaceCultureName();

// Turns a POSIX locale name ("el_GR.UTF-8@euro") into a culture name ("el-GR"); "C", "POSIX" and "" give "".
std::string CultureNameFromLocale(std::string_view locale);

}  // namespace Platform
