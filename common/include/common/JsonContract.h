// What the three document contracts share: the one instance per process, the type lookup over the contract's
// own Lookup overloads, and the binding of a type's writer to the contract's named writer.
#pragma once

#include <memory>
#include <type_traits>

#include "common/JsonTypeInfo.h"
#include "common/JsonWriter.h"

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

    // The type information of T, which the document must hold: asking for any other type does not compile.
    template <class T>
    const JsonTypeInfo<T>& KnownTypeInfo() const {
        return static_cast<const Derived&>(*this).Lookup(std::type_identity<T>{});
    }

protected:
    JsonContract() = default;
    ~JsonContract() = default;

    // A type's writer that calls handler, one of Derived's named writers, on this contract.
    template <class T>
    typename JsonTypeInfo<T>::WriteHandler Writer(void (Derived::*handler)(JsonWriter&,
                                                                           const std::shared_ptr<T>&)
                                                      const) const {
        return [self = static_cast<const Derived*>(this), handler](
                   JsonWriter& writer, const std::shared_ptr<T>& value) { (self->*handler)(writer, value); };
    }
};

}  // namespace Corvane::LarkspurCommon
