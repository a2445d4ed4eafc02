// The JSON contract of a record, derived from its list of members (RecordFields.h): its keys, its properties
// for reading, its value constructor's parameters and its writer; and the one writer of a list. Each
// serializer's builders and writers are these, applied to the types of its document.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "RecordFields.h"
#include "common/JsonEncodedText.h"
#include "common/JsonNaming.h"
#include "common/JsonTypeInfo.h"
#include "common/JsonWriter.h"

namespace Corvane::LarkspurCommon::Detail {

// The type whose type information describes a member held as V: the record or list a shared pointer holds,
// or the value type itself.
template <class V>
struct InfoTypeOf {
    using Type = V;
};
template <class T>
struct InfoTypeOf<std::shared_ptr<T>> {
    using Type = T;
};
template <class Field>
using InfoType = typename InfoTypeOf<typename std::remove_cvref_t<Field>::ValueType>::Type;

// The record's keys in member order, camel-cased and escaped once for every writer.
template <class Record>
const std::vector<JsonEncodedText>& EncodedKeys() {
    static const std::vector<JsonEncodedText> keys = [] {
        std::vector<JsonEncodedText> encoded;
        ForEachField<Record>([&](const auto& field) {
            encoded.push_back(JsonEncodedText::Encode(JsonNaming::CamelCase(field.Name)));
        });
        return encoded;
    }();
    return keys;
}

// One property per member, each assigning its member of a record made by the default constructor.
template <class Record, class Contract>
std::vector<JsonProperty<Record>> PropertiesOf(const Contract& contract) {
    std::vector<JsonProperty<Record>> properties;
    ForEachField<Record>([&](const auto& field) {
        using V = typename std::remove_cvref_t<decltype(field)>::ValueType;
        properties.emplace_back(
            std::string(field.Name), contract.template KnownTypeInfo<InfoType<decltype(field)>>(),
            [member = field.Member](Record& record, V value) { record.*member = std::move(value); });
    });
    return properties;
}

// A record made empty by its default constructor, then assigned one property per key.
template <class Record>
std::unique_ptr<JsonTypeInfo<Record>> DefaultConstructedInfo(
    std::vector<JsonProperty<Record>> properties, typename JsonTypeInfo<Record>::WriteHandler write) {
    return JsonTypeInfo<Record>::ForRecord(
        std::string(RecordFields<Record>::Name), [] { return std::make_shared<Record>(); },
        std::move(properties), std::move(write));
}

// A record built in one step by its value constructor, whose parameters are its members in order.
template <class Record, class Contract>
std::unique_ptr<JsonTypeInfo<Record>> ValueConstructedInfo(
    const Contract& contract, typename JsonTypeInfo<Record>::WriteHandler write) {
    return std::apply(
        [&](const auto&... field) {
            return JsonTypeInfo<Record>::ForValueRecord(
                std::string(RecordFields<Record>::Name),
                [](auto... values) { return std::make_shared<Record>(std::move(values)...); },
                std::move(write),
                JsonParameter<InfoType<decltype(field)>>{
                    std::string(field.Name),
                    contract.template KnownTypeInfo<InfoType<decltype(field)>>()}...);
        },
        RecordFields<Record>::List);
}

// A list of E: created empty, one element appended per array element.
template <class E, class Contract>
std::unique_ptr<JsonTypeInfo<std::vector<std::shared_ptr<E>>>> ListInfo(
    const Contract& contract, typename JsonTypeInfo<std::vector<std::shared_ptr<E>>>::WriteHandler write) {
    return JsonTypeInfo<std::vector<std::shared_ptr<E>>>::ForList(
        ListTypeName<E>(), contract.template KnownTypeInfo<E>(), std::move(write));
}

// One object with every member in order, or null for none. Nested records and lists are written by their own
// type's writer.
template <class Record, class Contract>
void WriteRecord(const Contract& contract, JsonWriter& writer, const std::shared_ptr<Record>& value) {
    if (!value) {
        writer.WriteNullValue();
        return;
    }
    const auto& keys = EncodedKeys<Record>();
    std::size_t index = 0;
    writer.WriteStartObject();
    ForEachField<Record>([&](const auto& field) {
        using V = typename std::remove_cvref_t<decltype(field)>::ValueType;
        const JsonEncodedText& key = keys[index++];
        const V& member = (*value).*field.Member;
        if constexpr (std::is_same_v<V, Text>) {
            writer.WriteString(key, member);
        } else if constexpr (std::is_same_v<V, bool>) {
            writer.WriteBoolean(key, member);
        } else if constexpr (std::is_integral_v<V>) {
            writer.WriteNumber(key, member);
        } else {
            writer.WritePropertyName(key);
            contract.template KnownTypeInfo<InfoType<decltype(field)>>().Write(writer, member);
        }
    });
    writer.WriteEndObject();
}

// One array with every element written by the element type's writer, or null for none.
template <class E, class Contract>
void WriteList(const Contract& contract, JsonWriter& writer, const SharedList<E>& list) {
    if (!list) {
        writer.WriteNullValue();
        return;
    }
    const auto& element = contract.template KnownTypeInfo<E>();
    writer.WriteStartArray();
    for (const auto& item : *list) {
        element.Write(writer, item);
    }
    writer.WriteEndArray();
}

}  // namespace Corvane::LarkspurCommon::Detail
