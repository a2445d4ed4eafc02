#pragma once

#include <memory>
#include <mutex>

#include "common/JsonTypeInfo.h"

namespace Corvane::LarkspurCommon {

// Holds the type information of one type, built on the first request and kept; concurrent first requests wait
// for the one build.
template <class T>
class JsonTypeInfoCache {
public:
    template <class Create>
    const JsonTypeInfo<T>& Get(Create&& create) {
        std::call_once(once_, [&] { info_ = create(); });
        return *info_;
    }

private:
    std::once_flag once_;
    std::unique_ptr<const JsonTypeInfo<T>> info_;
};

}  // namespace Corvane::LarkspurCommon
