// Member kinds shared by the configuration, catalog and installed-package records.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Corvane::LarkspurCommon {

// A UTF-8 text that may be absent: a document's null stays none and is never turned into the empty text.
using Text = std::optional<std::string>;

// A list held by shared reference so that two records can hold the same list; the list itself and each of
// its elements may be none where a document holds null.
template <class T>
using SharedList = std::shared_ptr<std::vector<std::shared_ptr<T>>>;

namespace Detail {
// The one list of a record's members, from which its text form, equality, hash code and JSON contract are
// derived. Each record befriends it; the lists themselves are private to the library.
template <class Record>
struct RecordFields;
}  // namespace Detail

}  // namespace Corvane::LarkspurCommon
