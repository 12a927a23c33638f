/*
 * Turns tab-like JSON rows into text, either tab-separated or as a padded table. Both row
 * renderers pass each object row through readRow, which gathers the optional cells and runs the
 * text ones through printable, then choose their own filler for what is absent. Entries that are
 * not objects are skipped, and input that is not an array yields an empty string or the header
 * alone. Nothing is shared between calls but constant widths.
 */
#include "OutputFormatter.h"

#include <array>

namespace orvane::OutputFormatter {

namespace {

// In header order; with the four two-space gaps a full line takes 4+8+24+40+6+8 = 90 units.
const std::vector<int> kTabWidths = {4, 8, 24, 40, 6};

const JSONValue* member(const JSONValue& row, const char* key) {
    auto it = row.find(key);
    return it == row.end() ? nullptr : &*it;
}

// An empty string still counts as present; only a missing or non-string member gives nullopt.
std::optional<std::string> textMember(const JSONValue& row, const char* key) {
    const JSONValue* v = member(row, key);
    if (!v || !v->is_string()) return std::nullopt;
    return printable(v->get_ref<const std::string&>());
}

struct TabCells {
    std::optional<std::string> index, type, name, location;
    bool active = false;
};

TabCells readRow(const JSONValue& row) {
    TabCells c;
    if (const JSONValue* i = member(row, "index"); i && i->is_number_integer()) c.index = i->dump();
    c.type = textMember(row, "type");
    c.name = textMember(row, "name");
    c.location = textMember(row, "path");
    // The url is read only when path is missing or not a string, so an empty path still wins.
    if (!c.location) c.location = textMember(row, "url");
    if (const JSONValue* a = member(row, "active"); a && a->is_boolean()) c.active = a->get<bool>();
    return c;
}

// Length of one UTF-8 sequence starting at s[i], and its UTF-16 width.
std::pair<std::size_t, int> step(const std::string& s, std::size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the string counts as one byte, so callers never advance
    // past the end.
    if (i + len > s.size()) len = 1;
    return {len, len == 4 ? 2 : 1};
}

} // namespace

std::string printable(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, since a negative char would break both the range tests and the kHex index.
        auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            auto c1 = static_cast<unsigned char>(text[++i]);
            out += "\\u00";
            out += kHex[c1 >> 4];
            out += kHex[c1 & 0xf];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string json(const JSONValue& value) {
    try {
        return value.dump(2);
    } catch (...) {
        return "null";
    }
}

std::string tabTSV(const JSONValue& rows) {
    std::string out;
    if (!rows.is_array()) return out;
    bool first = true;
    for (const auto& row : rows) {
        if (!row.is_object()) continue;
        TabCells c = readRow(row);
        // Tied to rows written, not array position, so a skipped entry leaves no blank line.
        if (!first) out += '\n';
        first = false;
        out += c.index.value_or("") + '\t' + c.type.value_or("") + '\t' + c.name.value_or("") + '\t' +
               c.location.value_or("") + '\t' + (c.active ? "active" : "");
    }
    return out;
}

std::string formatRow(const std::vector<std::string>& cells, const std::vector<int>& widths, bool) {
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        int width = i < widths.size() ? widths[i] : 10;
        const std::string& cell = cells[i];
        std::string fitted;
        int used = 0;
        for (std::size_t p = 0; p < cell.size();) {
            auto [len, units] = step(cell, p);
            // Never splits a character: at width 4, "abc" plus a two-unit emoji would need 5, so
            // the emoji is dropped and one space pads the cell.
            if (used + units > width) break;
            fitted.append(cell, p, len);
            used += units;
            p += len;
        }
        fitted.append(static_cast<std::size_t>(std::max(0, width - used)), ' ');
        if (i > 0) out += "  ";
        out += fitted;
    }
    return out;
}

std::string tabTable(const JSONValue& rows, bool useColor) {
    std::string header = formatRow({"#", "TYPE", "NAME", "PATH/URL", "ACTIVE"}, kTabWidths, useColor);
    std::string out = useColor ? std::string(kBold) + header + kReset : header;
    if (!rows.is_array()) return out;
    for (const auto& row : rows) {
        if (!row.is_object()) continue;
        TabCells c = readRow(row);
        std::string line = formatRow({c.index.value_or("-"), c.type.value_or("-"), c.name.value_or("-"),
                                      c.location.value_or("-"), c.active ? "*" : ""},
                                     kTabWidths, useColor);
        out += '\n';
        // Colour goes on after padding, so escape codes never count towards the widths.
        out += (useColor && c.active) ? std::string(kGreen) + line + kReset : line;
    }
    return out;
}

} // namespace orvane::OutputFormatter
