// What every record has: its text form, equality, hash code and copy, all derived from the record's one list
// of members. A record derives from Record of itself; the members are defined once, for every record, inside
// the library.
#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <string>

#include "common/RecordTypes.h"

namespace Corvane::LarkspurCommon {

template <class Derived>
class Record {
public:
    // "TypeName { A = 1, B = text }". Secrets are never shown, and a list shows only its type.
    std::string ToString() const;
    // Member by member: values by value, nested records by their own equality, lists by identity.
    bool Equals(const Derived* other) const;
    // False unless value holds a Derived (by value, pointer or shared pointer) that equals this one.
    bool Equals(const std::any& value) const;
    std::int32_t GetHashCode() const;
    // A copy that shares its nested records and lists with this one.
    std::shared_ptr<Derived> Clone() const;

    friend bool operator==(const Derived& a, const Derived& b) { return a.Equals(&b); }

protected:
    Record() = default;
};

}  // namespace Corvane::LarkspurCommon
