#include "core/ErrorText.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace Corvane::Fenwick {

std::string FullErrorText(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    std::string type = (status == 0 && demangled) ? demangled.get() : mangled;
    return type + ": " + error.what();
}

}  // namespace Corvane::Fenwick
