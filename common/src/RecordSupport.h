// What the ten record types share: the description of one member, and the text form, hash code and equality
// derived from a record's list of members (RecordFields.h).
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "common/RecordTypes.h"

namespace Corvane::LarkspurCommon::Detail {

// Whether the text form shows a member. Secrets never appear there, whatever their value.
enum class Shown { Always, Never };

// One member of a record: its property name (also the source of its JSON key) and where the record keeps it.
template <class Record, class Value>
struct Field {
    using RecordType = Record;
    using ValueType = Value;

    constexpr Field(std::string_view name, Value Record::*member, Shown shown = Shown::Always)
        : Name(name), Member(member), InTextForm(shown == Shown::Always) {}

    std::string_view Name;
    Value Record::*Member;
    bool InTextForm;
};

// The kinds of member: a value (text, flag, integer), a nested record, or a list of records.
template <class V>
struct ListElement {
    using Type = void;
};
template <class E>
struct ListElement<SharedList<E>> {
    using Type = E;
};
template <class V>
constexpr bool IsList = !std::is_void_v<typename ListElement<V>::Type>;

template <class V>
struct NestedRecord {
    using Type = void;
};
template <class R>
struct NestedRecord<std::shared_ptr<R>> {
    using Type = R;
};
template <class V>
constexpr bool IsNested = !IsList<V> && !std::is_void_v<typename NestedRecord<V>::Type>;

// Calls visit(field) for each member of Record, in order.
template <class Record, class Visit>
constexpr void ForEachField(Visit&& visit) {
    std::apply([&](const auto&... field) { (visit(field), ...); }, RecordFields<Record>::List);
}

// The fixed text that stands for a list of E in a text form, and names the list's JSON type.
template <class E>
const std::string& ListTypeName() {
    static const std::string name = "List<" + std::string(RecordFields<E>::Name) + ">";
    return name;
}

// Builds "TypeName { A = 1, B = text }". None prints nothing, like the empty text; a list prints a fixed
// description of its type so that a text form never walks (or leaks) its elements.
class TextForm {
public:
    explicit TextForm(std::string_view typeName) : text_(typeName) { text_ += " { "; }

    TextForm& Member(std::string_view name, const Text& value) { return Put(name, value ? *value : ""); }
    TextForm& Member(std::string_view name, std::int32_t value) { return Put(name, std::to_string(value)); }
    TextForm& Member(std::string_view name, std::int64_t value) { return Put(name, std::to_string(value)); }
    TextForm& Member(std::string_view name, bool value) { return Put(name, value ? "True" : "False"); }

    template <class Record>
    TextForm& Nested(std::string_view name, const std::shared_ptr<Record>& record) {
        return Put(name, record ? record->ToString() : std::string());
    }

    template <class Element>
    TextForm& List(std::string_view name, const SharedList<Element>& list, std::string_view description) {
        return Put(name, list ? description : std::string_view());
    }

    std::string Finish() {
        text_ += " }";
        return std::move(text_);
    }

private:
    TextForm& Put(std::string_view name, std::string_view value) {
        if (!first_) {
            text_ += ", ";
        }
        first_ = false;
        text_ += name;
        text_ += " = ";
        text_ += value;
        return *this;
    }

    std::string text_;
    bool first_ = true;
};

// Folds a native hash into 32 bits without dropping its high half.
inline std::uint32_t Fold(std::size_t value) {
    return static_cast<std::uint32_t>(value) ^
           static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) >> 32);
}

// h = h * 0xA5555529 + member hash, in wrapping unsigned arithmetic so that overflow is defined.
class HashCode {
public:
    explicit HashCode(const std::type_info& type) : hash_(Fold(std::hash<std::type_index>{}(type))) {}

    HashCode& Add(const Text& value) { return Mix(value ? Fold(std::hash<std::string>{}(*value)) : 0U); }
    HashCode& Add(std::int32_t value) { return Mix(static_cast<std::uint32_t>(value)); }
    HashCode& Add(std::int64_t value) {
        const auto bits = static_cast<std::uint64_t>(value);
        return Mix(static_cast<std::uint32_t>(bits) ^ static_cast<std::uint32_t>(bits >> 32));
    }
    HashCode& Add(bool value) { return Mix(value ? 1U : 0U); }

    template <class Record>
    HashCode& Nested(const std::shared_ptr<Record>& record) {
        return Mix(record ? static_cast<std::uint32_t>(record->GetHashCode()) : 0U);
    }

    // Lists compare by identity, so they hash by identity too.
    template <class Element>
    HashCode& List(const SharedList<Element>& list) {
        return Mix(list ? Fold(std::hash<const void*>{}(list.get())) : 0U);
    }

    std::int32_t Result() const { return static_cast<std::int32_t>(hash_); }

private:
    HashCode& Mix(std::uint32_t memberHash) {
        hash_ = hash_ * 0xA5555529U + memberHash;
        return *this;
    }

    std::uint32_t hash_;
};

// Nested records are equal when both are none or when the nested record's own equality says so.
template <class Record>
bool NestedEqual(const std::shared_ptr<Record>& a, const std::shared_ptr<Record>& b) {
    return a ? a->Equals(b.get()) : !b;
}

// Lists are equal only as the same list (or both none); equal elements do not make two lists equal.
template <class Element>
bool SameList(const SharedList<Element>& a, const SharedList<Element>& b) {
    return a.get() == b.get();
}

// The record of exactly type Record that an untyped value holds, by value, pointer or shared pointer; null
// for anything else, so a record of another type never compares equal even when its members agree.
template <class Record>
const Record* RecordIn(const std::any& value) {
    if (const auto* record = std::any_cast<Record>(&value)) {
        return record;
    }
    if (const auto* shared = std::any_cast<std::shared_ptr<Record>>(&value)) {
        return shared->get();
    }
    if (const auto* shared = std::any_cast<std::shared_ptr<const Record>>(&value)) {
        return shared->get();
    }
    if (const auto* pointer = std::any_cast<Record*>(&value)) {
        return *pointer;
    }
    if (const auto* pointer = std::any_cast<const Record*>(&value)) {
        return *pointer;
    }
    return nullptr;
}

// "TypeName { A = 1, B = text }" over the members the text form shows.
template <class Record>
std::string TextOf(const Record& record) {
    TextForm form(RecordFields<Record>::Name);
    ForEachField<Record>([&](const auto& field) {
        if (!field.InTextForm) {
            return;
        }
        using V = typename std::remove_cvref_t<decltype(field)>::ValueType;
        const V& value = record.*field.Member;
        if constexpr (IsList<V>) {
            form.List(field.Name, value, ListTypeName<typename ListElement<V>::Type>());
        } else if constexpr (IsNested<V>) {
            form.Nested(field.Name, value);
        } else {
            form.Member(field.Name, value);
        }
    });
    return form.Finish();
}

// Member by member: values by value, nested records by their own equality, lists by identity.
template <class Record>
bool FieldsEqual(const Record& record, const Record* other) {
    if (other == &record) {
        return true;
    }
    if (other == nullptr) {
        return false;
    }
    bool equal = true;
    ForEachField<Record>([&](const auto& field) {
        using V = typename std::remove_cvref_t<decltype(field)>::ValueType;
        const V& a = record.*field.Member;
        const V& b = (*other).*field.Member;
        if (!equal) {
            return;
        }
        if constexpr (IsList<V>) {
            equal = SameList(a, b);
        } else if constexpr (IsNested<V>) {
            equal = NestedEqual(a, b);
        } else {
            equal = a == b;
        }
    });
    return equal;
}

template <class Record>
std::int32_t HashOf(const Record& record) {
    HashCode hash(typeid(Record));
    ForEachField<Record>([&](const auto& field) {
        using V = typename std::remove_cvref_t<decltype(field)>::ValueType;
        const V& value = record.*field.Member;
        if constexpr (IsList<V>) {
            hash.List(value);
        } else if constexpr (IsNested<V>) {
            hash.Nested(value);
        } else {
            hash.Add(value);
        }
    });
    return hash.Result();
}

}  // namespace Corvane::LarkspurCommon::Detail
