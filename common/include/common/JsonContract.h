// What the three document contracts share: the one instance per process, the type lookup over the contract's
// own Lookup overloads, and the encoding of a property's key.
#pragma once

#include <string_view>
#include <type_traits>

#include "common/JsonEncodedText.h"
#include "common/JsonNaming.h"
#include "common/JsonTypeInfo.h"

namespace Corvane::LarkspurCommon {

// Derived declares one private Lookup(std::type_identity<T>) per type it knows, and befriends this base.
template <class Derived>
class JsonContract {
public:
    // The one shared instance, made on first use.
    static Derived& Default() {
        static Derived instance;
        return instance;
    }

    JsonContract(const JsonContract&) = delete;
    JsonContract& operator=(const JsonContract&) = delete;

    // The type lookup: the type information of T, or null for a type outside this document. Each type's
    // information is built on its first request and kept.
    template <class T>
    const JsonTypeInfo<T>* GetTypeInfo() const {
        const auto& self = static_cast<const Derived&>(*this);
        if constexpr (requires { self.Lookup(std::type_identity<T>{}); }) {
            return &self.Lookup(std::type_identity<T>{});
        } else {
            return nullptr;
        }
    }

    // The key of a property, camel-cased and escaped once for the writers.
    static JsonEncodedText PropertyKey(std::string_view propertyName) {
        return JsonEncodedText::Encode(JsonNaming::CamelCase(propertyName));
    }

protected:
    JsonContract() = default;
    ~JsonContract() = default;
};

}  // namespace Corvane::LarkspurCommon
