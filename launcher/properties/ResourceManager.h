// Texts by key and culture, with the usual fallback from a specific culture to its language and then to the
// table's neutral culture.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Corvane::Fenwick {

struct ResourceEntry {
    std::string_view Key;
    std::string_view Text;
};

class ResourceManager {
public:
    using CultureTable = std::pair<std::string, std::span<const ResourceEntry>>;

    // cultures: each culture's name ("" for the neutral culture) with its texts. Culture names compare
    // without regard to ASCII letter case.
    ResourceManager(std::string baseName, const std::vector<CultureTable>& cultures);

    const std::string& BaseName() const { return baseName_; }

    // The text for key in culture, walking "el-GR" -> "el" -> "" until a table holds the key; none when no
    // table does.
    std::optional<std::string> GetString(std::string_view key, std::string_view culture) const;

    // The keys that one culture's own table holds, without fallback, in key order.
    std::vector<std::string> KeysOf(std::string_view culture) const;

private:
    using Texts = std::map<std::string, std::string, std::less<>>;

    const Texts* TableOf(std::string_view culture) const;

    std::string baseName_;
    std::map<std::string, Texts, std::less<>> tables_;
};

}  // namespace Corvane::Fenwick
