#pragma once

// The JSON value of the local socket protocol. nlohmann's type keeps integers
// (signed and unsigned) apart from doubles, which the protocol relies on.
#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace orvane {

using JSONValue = nlohmann::json;

// Parses text as JSON without throwing; none when it is not valid JSON.
std::optional<JSONValue> parseJSON(std::string_view text);

} // namespace orvane
