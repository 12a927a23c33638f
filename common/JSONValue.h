#pragma once

// The JSON value of the local socket protocol. nlohmann's type keeps integers
// (signed and unsigned) apart from doubles, which the protocol relies on.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

namespace orvane {

using JSONValue = nlohmann::json;

// How deep arrays and objects may nest in any JSON we read. Printing, copying and
// comparing values recurse, so a deeper document from outside could end the process.
inline constexpr std::size_t kMaxJSONDepth = 256;

// True when no array or object in text nests deeper than kMaxJSONDepth. Checked
// before any value is built; brackets inside strings do not count.
bool jsonNestingWithinLimit(std::string_view text);

// Parses text as JSON without throwing; none when it is not valid JSON or nests
// deeper than kMaxJSONDepth.
std::optional<JSONValue> parseJSON(std::string_view text);

} // namespace orvane
