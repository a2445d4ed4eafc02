// Type information of one type of a JSON document: how a value is created when reading, which keys a record
// has and what kind of JSON value each holds, and how the type is written. Each serializer builds these from
// tables of its own; nothing here inspects types at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/JsonNaming.h"

namespace Corvane::LarkspurCommon {

class JsonWriter;
class JsonTypeInfoBase;
template <class T>
class JsonTypeInfo;

// The JSON value that a type accepts: Text is a string or null, Object an object or null, Array an array or
// null.
enum class JsonValueKind { Flag, Int32, Int64, Text, Object, Array };

// How reading creates a value of a type.
enum class JsonCreation {
    BuiltIn,             // flags, integers and texts
    DefaultConstructor,  // a record made empty, then one assignment per key
    ValueConstructor,    // a record built in one step from the values of all its keys
    NewList,             // a new empty list, then one element appended per array element
};

namespace JsonDetail {

// One value as the reader hands it over: null, a flag, an integer, a text, or a finished record or list.
using ReadValue = std::variant<std::monostate, bool, std::int64_t, std::string, std::shared_ptr<void>>;

// How a record or list holds a value of type V.
template <class V>
struct Held {
    using Type = std::shared_ptr<V>;
};
template <>
struct Held<bool> {
    using Type = bool;
};
template <>
struct Held<std::int32_t> {
    using Type = std::int32_t;
};
template <>
struct Held<std::int64_t> {
    using Type = std::int64_t;
};
template <>
struct Held<std::optional<std::string>> {
    using Type = std::optional<std::string>;
};

// Converts what the reader produced for a value of type V; the reader has already checked its kind and range.
template <class V>
typename Held<V>::Type Take(ReadValue&& value) {
    if constexpr (std::is_same_v<V, bool>) {
        return std::get<bool>(value);
    } else if constexpr (std::is_same_v<V, std::int32_t>) {
        return static_cast<std::int32_t>(std::get<std::int64_t>(value));
    } else if constexpr (std::is_same_v<V, std::int64_t>) {
        return std::get<std::int64_t>(value);
    } else if constexpr (std::is_same_v<V, std::optional<std::string>>) {
        if (std::holds_alternative<std::monostate>(value)) {
            return std::nullopt;
        }
        return std::move(std::get<std::string>(value));
    } else {
        if (std::holds_alternative<std::monostate>(value)) {
            return nullptr;
        }
        return std::static_pointer_cast<V>(std::move(std::get<std::shared_ptr<void>>(value)));
    }
}

// The state of one JSON object or array while it is read.
class ReadFrame {
public:
    virtual ~ReadFrame() = default;
    // Objects: picks the property that the next value fills and returns its type, or null for a key to skip.
    virtual const JsonTypeInfoBase* SelectKey(std::string_view key) = 0;
    // Assigns the value to the selected property, or appends it to the list.
    virtual void Accept(ReadValue&& value) = 0;
    // At the closing brace or bracket: the finished record or list.
    virtual std::shared_ptr<void> Finish() = 0;
};

}  // namespace JsonDetail

// One key of a record: the property it fills, its key and the type of its value.
class JsonPropertyInfo {
public:
    JsonPropertyInfo(std::string name, const JsonTypeInfoBase& valueType, bool hasSetter,
                     std::optional<std::size_t> constructorPosition)
        : name_(std::move(name)),
          key_(JsonNaming::CamelCase(name_)),
          valueType_(&valueType),
          hasSetter_(hasSetter),
          constructorPosition_(constructorPosition) {}

    const std::string& Name() const { return name_; }
    const std::string& Key() const { return key_; }
    const JsonTypeInfoBase& ValueType() const { return *valueType_; }
    bool HasSetter() const { return hasSetter_; }
    // The position of the constructor value that the key feeds, for records built by their value constructor.
    std::optional<std::size_t> ConstructorPosition() const { return constructorPosition_; }

private:
    std::string name_;
    std::string key_;
    const JsonTypeInfoBase* valueType_;
    bool hasSetter_;
    std::optional<std::size_t> constructorPosition_;
};

class JsonTypeInfoBase {
public:
    virtual ~JsonTypeInfoBase() = default;
    JsonTypeInfoBase(const JsonTypeInfoBase&) = delete;
    JsonTypeInfoBase& operator=(const JsonTypeInfoBase&) = delete;

    JsonValueKind Kind() const { return kind_; }
    JsonCreation Creation() const { return creation_; }
    const std::string& TypeName() const { return typeName_; }
    // Records: their keys in writing order. Empty for other types.
    const std::vector<JsonPropertyInfo>& Properties() const { return properties_; }
    // Lists: the type of their elements. Null for other types.
    const JsonTypeInfoBase* ElementType() const { return elementType_; }

    // Starts reading one object (records) or array (lists) of this type.
    std::unique_ptr<JsonDetail::ReadFrame> BeginRead() const { return beginRead_(); }

protected:
    JsonTypeInfoBase(JsonValueKind kind, JsonCreation creation, std::string typeName)
        : kind_(kind), creation_(creation), typeName_(std::move(typeName)) {}

    JsonValueKind kind_;
    JsonCreation creation_;
    std::string typeName_;
    std::vector<JsonPropertyInfo> properties_;
    const JsonTypeInfoBase* elementType_ = nullptr;
    std::function<std::unique_ptr<JsonDetail::ReadFrame>()> beginRead_;
};

// A property as reading fills it: Target is the record itself, or the slots of a value constructor.
template <class Target>
class JsonProperty {
public:
    // setter(target, value) receives the value as the record holds it: a flag, an integer, a text, or a
    // std::shared_ptr to a record or list.
    template <class V, class Setter>
    JsonProperty(std::string name, const JsonTypeInfo<V>& valueType, Setter setter,
                 std::optional<std::size_t> constructorPosition = std::nullopt)
        : info_(std::move(name), valueType, !constructorPosition.has_value(), constructorPosition),
          assign_([setter = std::move(setter)](Target& target, JsonDetail::ReadValue&& value) {
              setter(target, JsonDetail::Take<V>(std::move(value)));
          }) {}

    const JsonPropertyInfo& Info() const { return info_; }
    void Assign(Target& target, JsonDetail::ReadValue&& value) const { assign_(target, std::move(value)); }

private:
    JsonPropertyInfo info_;
    std::function<void(Target&, JsonDetail::ReadValue&&)> assign_;
};

// One value of a value constructor, in position order: the property name whose key feeds it, and its type.
template <class V>
struct JsonParameter {
    std::string Name;
    const JsonTypeInfo<V>& ValueType;
};

namespace JsonDetail {

template <class Target>
const JsonTypeInfoBase* FindProperty(const std::vector<JsonProperty<Target>>& properties,
                                     std::string_view key, const JsonProperty<Target>*& selected) {
    for (const auto& property : properties) {
        if (property.Info().Key() == key) {
            selected = &property;
            return &property.Info().ValueType();
        }
    }
    selected = nullptr;
    return nullptr;
}

template <class T>
class RecordFrame final : public ReadFrame {
public:
    RecordFrame(const std::vector<JsonProperty<T>>& properties, std::shared_ptr<T> record)
        : properties_(properties), record_(std::move(record)) {}
    const JsonTypeInfoBase* SelectKey(std::string_view key) override {
        return FindProperty(properties_, key, selected_);
    }
    void Accept(ReadValue&& value) override { selected_->Assign(*record_, std::move(value)); }
    std::shared_ptr<void> Finish() override { return std::move(record_); }

private:
    const std::vector<JsonProperty<T>>& properties_;
    std::shared_ptr<T> record_;
    const JsonProperty<T>* selected_ = nullptr;
};

template <class T, class Slots, class Construct>
class ValueRecordFrame final : public ReadFrame {
public:
    ValueRecordFrame(const std::vector<JsonProperty<Slots>>& properties, const Construct& construct)
        : properties_(properties), construct_(construct) {}
    const JsonTypeInfoBase* SelectKey(std::string_view key) override {
        return FindProperty(properties_, key, selected_);
    }
    void Accept(ReadValue&& value) override { selected_->Assign(slots_, std::move(value)); }
    std::shared_ptr<void> Finish() override {
        std::shared_ptr<T> record = std::apply(construct_, std::move(slots_));
        return record;
    }

private:
    const std::vector<JsonProperty<Slots>>& properties_;
    const Construct& construct_;
    Slots slots_{};  // none for texts, 0 for numbers: what a missing key leaves
    const JsonProperty<Slots>* selected_ = nullptr;
};

template <class E>
class ListFrame final : public ReadFrame {
public:
    const JsonTypeInfoBase* SelectKey(std::string_view) override { return nullptr; }
    void Accept(ReadValue&& value) override { list_->push_back(Take<E>(std::move(value))); }
    std::shared_ptr<void> Finish() override { return std::move(list_); }

private:
    std::shared_ptr<std::vector<typename Held<E>::Type>> list_ =
        std::make_shared<std::vector<typename Held<E>::Type>>();
};

template <class V>
constexpr JsonValueKind BuiltInKind() {
    if constexpr (std::is_same_v<V, bool>) {
        return JsonValueKind::Flag;
    } else if constexpr (std::is_same_v<V, std::int32_t>) {
        return JsonValueKind::Int32;
    } else if constexpr (std::is_same_v<V, std::int64_t>) {
        return JsonValueKind::Int64;
    } else {
        static_assert(std::is_same_v<V, std::optional<std::string>>, "not a built-in JSON value type");
        return JsonValueKind::Text;
    }
}

}  // namespace JsonDetail

// Type information of a record or a list (held by std::shared_ptr), or of a built-in value type: bool,
// std::int32_t, std::int64_t and std::optional<std::string>.
template <class T>
class JsonTypeInfo final : public JsonTypeInfoBase {
public:
    using WriteHandler = std::function<void(JsonWriter&, const std::shared_ptr<T>&)>;

    // A built-in value type.
    JsonTypeInfo() requires(!std::is_class_v<T> || std::is_same_v<T, std::optional<std::string>>)
        : JsonTypeInfoBase(JsonDetail::BuiltInKind<T>(), JsonCreation::BuiltIn, BuiltInName()) {}

    // A record made by create(), then assigned one property per key through the setters of properties.
    static std::unique_ptr<JsonTypeInfo> ForRecord(std::string typeName,
                                                   std::function<std::shared_ptr<T>()> create,
                                                   std::vector<JsonProperty<T>> properties,
                                                   WriteHandler write) {
        std::unique_ptr<JsonTypeInfo> info(
            new JsonTypeInfo(JsonValueKind::Object, JsonCreation::DefaultConstructor, std::move(typeName)));
        auto shared = std::make_shared<const std::vector<JsonProperty<T>>>(std::move(properties));
        for (const auto& property : *shared) {
            info->properties_.push_back(property.Info());
        }
        info->beginRead_ = [shared, create = std::move(create)]() -> std::unique_ptr<JsonDetail::ReadFrame> {
            return std::make_unique<JsonDetail::RecordFrame<T>>(*shared, create());
        };
        info->write_ = std::move(write);
        return info;
    }

    // A record built at the closing brace by construct(values...), the values in parameter order; a key that
    // the object lacks leaves its value none or 0.
    template <class Construct, class... V>
    static std::unique_ptr<JsonTypeInfo> ForValueRecord(std::string typeName, Construct construct,
                                                        WriteHandler write, JsonParameter<V>... parameters) {
        using Slots = std::tuple<typename JsonDetail::Held<V>::Type...>;
        std::unique_ptr<JsonTypeInfo> info(
            new JsonTypeInfo(JsonValueKind::Object, JsonCreation::ValueConstructor, std::move(typeName)));
        auto shared = std::make_shared<std::vector<JsonProperty<Slots>>>();
        AddParameters<Slots>(*shared, std::index_sequence_for<V...>{}, std::move(parameters)...);
        for (const auto& property : *shared) {
            info->properties_.push_back(property.Info());
        }
        auto sharedConstruct = std::make_shared<const Construct>(std::move(construct));
        info->beginRead_ = [shared, sharedConstruct]() -> std::unique_ptr<JsonDetail::ReadFrame> {
            return std::make_unique<JsonDetail::ValueRecordFrame<T, Slots, Construct>>(*shared,
                                                                                       *sharedConstruct);
        };
        info->write_ = std::move(write);
        return info;
    }

    // A list of elements of type E: T is std::vector<std::shared_ptr<E>>.
    template <class E>
    static std::unique_ptr<JsonTypeInfo> ForList(std::string typeName, const JsonTypeInfo<E>& elementType,
                                                 WriteHandler write) {
        static_assert(std::is_same_v<T, std::vector<typename JsonDetail::Held<E>::Type>>,
                      "a list type holds its elements as a record holds a value of the element type");
        std::unique_ptr<JsonTypeInfo> info(
            new JsonTypeInfo(JsonValueKind::Array, JsonCreation::NewList, std::move(typeName)));
        info->elementType_ = &elementType;
        info->beginRead_ = []() -> std::unique_ptr<JsonDetail::ReadFrame> {
            return std::make_unique<JsonDetail::ListFrame<E>>();
        };
        info->write_ = std::move(write);
        return info;
    }

    // Writes value, which may be none, with the type's own writer.
    void Write(JsonWriter& writer, const std::shared_ptr<T>& value) const { write_(writer, value); }

private:
    JsonTypeInfo(JsonValueKind kind, JsonCreation creation, std::string typeName)
        : JsonTypeInfoBase(kind, creation, std::move(typeName)) {}

    static std::string BuiltInName() {
        switch (JsonDetail::BuiltInKind<T>()) {
            case JsonValueKind::Flag:
                return "Boolean";
            case JsonValueKind::Int32:
                return "Int32";
            case JsonValueKind::Int64:
                return "Int64";
            default:
                return "String";
        }
    }

    template <class Slots, std::size_t... I, class... V>
    static void AddParameters(std::vector<JsonProperty<Slots>>& properties, std::index_sequence<I...>,
                              JsonParameter<V>... parameters) {
        (properties.emplace_back(
             std::move(parameters.Name), parameters.ValueType,
             [](Slots& slots, typename JsonDetail::Held<V>::Type value) {
                 std::get<I>(slots) = std::move(value);
             },
             I),
         ...);
    }

    WriteHandler write_;
};

}  // namespace Corvane::LarkspurCommon
