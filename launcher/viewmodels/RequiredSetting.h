// A nested part of the configuration that must be there: a JSON null leaves it none, and the launch sequence
// then fails with an error it can show instead of reading through nothing.
#pragma once

#include <memory>

#include "services/ArgumentNullError.h"

namespace Corvane::Fenwick::ViewModels {

template <class T>
const T& RequiredSetting(const std::shared_ptr<T>& value, const char* name) {
    if (!value) {
        throw ArgumentNullError(name);
    }
    return *value;
}

}  // namespace Corvane::Fenwick::ViewModels
