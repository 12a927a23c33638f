/*
 * Parses JSON without throwing, after a linear scan has bounded its nesting. The scan only counts
 * brackets and leaves validity to the parser.
 */
#include "JSONValue.h"

namespace orvane {

bool jsonNestingWithinLimit(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote cannot end the
            // string.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            if (++depth > kMaxJSONDepth) return false;
            break;
        case ']':
        case '}':
            // A stray closer must not wrap the unsigned count; the parser rejects such text later.
            if (depth > 0) --depth;
            break;
        default: break;
        }
    }
    return true;
}

std::optional<JSONValue> parseJSON(std::string_view text) {
    if (!jsonNestingWithinLimit(text)) return std::nullopt;
    JSONValue value = JSONValue::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

} // namespace orvane
