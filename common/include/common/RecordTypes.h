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

}  // namespace Corvane::LarkspurCommon
