#pragma once

#include <string>
#include <string_view>

namespace Platform {

// A fresh name of the 8.3 form: eight characters, a point, three characters, each from a-z and 0-5, drawn
// from the system's cryptographically strong source. Throws std::system_error when that source fails.
std::string RandomFileName();

// Whether name has the form RandomFileName gives.
bool IsRandomFileName(std::string_view name);

}  // namespace Platform
