/*
 * Keeps one map of texts per culture, keyed by the culture name in ASCII lowercase, and answers
 * lookups by walking from a culture toward its parents. The constructor fills the tables once;
 * GetString and KeysOf both reach a table through TableOf, which lowercases the asked name the
 * same way, so "EL-gr" and "el-GR" find the same table.
 */
#include "properties/ResourceManager.h"

namespace Corvane::Fenwick {

namespace {

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (auto& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

}  // namespace

ResourceManager::ResourceManager(std::string baseName, const std::vector<CultureTable>& cultures)
    : baseName_(std::move(baseName)) {
    for (const auto& [culture, entries] : cultures) {
        auto& texts = tables_[LowerAscii(culture)];
        for (const auto& entry : entries) {
            // A culture listed twice merges into one table, and a later entry with the same key
            // replaces the earlier text.
            texts.insert_or_assign(std::string(entry.Key), std::string(entry.Text));
        }
    }
}

const ResourceManager::Texts* ResourceManager::TableOf(std::string_view culture) const {
    const auto found = tables_.find(LowerAscii(culture));
    return found != tables_.end() ? &found->second : nullptr;
}

std::optional<std::string> ResourceManager::GetString(std::string_view key, std::string_view culture) const {
    for (;;) {
        if (const Texts* texts = TableOf(culture)) {
            if (const auto found = texts->find(key); found != texts->end()) {
                return found->second;
            }
        }
        if (culture.empty()) {
            return std::nullopt;
        }
        // Drops the last dash-separated part: "el-GR" becomes "el", then "el" has no dash and
        // becomes "", the neutral table; once "" misses too, the empty check returns none.
        const auto dash = culture.rfind('-');
        culture = dash == std::string_view::npos ? std::string_view() : culture.substr(0, dash);
    }
}

std::vector<std::string> ResourceManager::KeysOf(std::string_view culture) const {
    std::vector<std::string> keys;
    if (const Texts* texts = TableOf(culture)) {
        for (const auto& [key, text] : *texts) {
            keys.push_back(key);
        }
    }
    return keys;
}

}  // namespace Corvane::Fenwick
