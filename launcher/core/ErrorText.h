#pragma once

#include <exception>
#include <string>

namespace Corvane::Fenwick {

// An error's full text as the launcher writes it to standard output: the demangled type name, ": " and the
// message.
std::string FullErrorText(const std::exception& error);

}  // namespace Corvane::Fenwick
