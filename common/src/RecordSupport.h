// Small helpers that the ten record types share for their text form, hash code and comparisons, so each
// record lists its members once per operation and nothing more.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>

#include "common/RecordTypes.h"

namespace Corvane::LarkspurCommon::Detail {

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

}  // namespace Corvane::LarkspurCommon::Detail
