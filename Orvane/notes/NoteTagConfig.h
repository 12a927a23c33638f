#pragma once

#include "JSONValue.h"

#include <string>
#include <vector>

namespace orvane {

// One tag a note can carry; notes refer to tags by `id`.
struct NoteTagConfig {
    std::string id;
    std::string displayName;
    std::string icon; // a symbol name
    std::string colorHex;

    bool operator==(const NoteTagConfig&) const = default;

    static std::vector<NoteTagConfig> defaults() {
        return {
            {"bug", "Bug", "ladybug", "#FF3B30"},
            {"todo", "Todo", "checklist", "#007AFF"},
            {"idea", "Idea", "lightbulb", "#FFCC00"},
            {"reference", "Reference", "bookmark", "#34C759"},
        };
    }
};

// Every key is required: a stored tag that lacks one is not used.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(NoteTagConfig, id, displayName, icon, colorHex)

} // namespace orvane
