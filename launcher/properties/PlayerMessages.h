// The launcher's own sentences for the player, beside the fixed texts of AppResources: what went wrong, with
// which file or folder, in a neutral English table and a Greek ("el") table. They are chosen by the same
// culture rules as AppResources' texts; a sentence with placeholders is formatted with Format
// (CompositeFormat.h), and file names and the system's own reasons go in as they are.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "properties/ResourceManager.h"

namespace Corvane::Fenwick::Properties {

class PlayerMessages {
public:
    PlayerMessages() = delete;

    static constexpr std::string_view TableName = "Corvane.Fenwick.Properties.PlayerMessages";

    // The one lookup object, created on first use, thread-safely, and kept for the rest of the run.
    static const ResourceManager& Lookup();

    // The key's text in the calling thread's user-interface culture; none for a key the table lacks.
    static std::optional<std::string> Find(std::string_view key);
    // The same for a key the table must hold; a missing key gives the empty text.
    static std::string Get(std::string_view key);
};

}  // namespace Corvane::Fenwick::Properties
