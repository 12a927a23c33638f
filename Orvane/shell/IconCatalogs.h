#pragma once

#include <string>
#include <vector>

namespace orvane {

// The symbols a tab group or a space can take as its icon, each with a few search words.
struct SFSymbolCatalog {
    struct Entry {
        std::string name;
        std::vector<std::string> keywords;
        bool operator==(const Entry&) const = default;
    };
    static const std::vector<Entry>& all();
};

// The emoji offered beside them; a glyph may be several code points.
struct EmojiCatalog {
    struct Entry {
        std::string glyph;
        std::vector<std::string> keywords;
        bool operator==(const Entry&) const = default;
    };
    static const std::vector<Entry>& all();
};

} // namespace orvane
