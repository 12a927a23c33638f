#include "JSONValue.h"

namespace orvane {

std::optional<JSONValue> parseJSON(std::string_view text) {
    JSONValue value = JSONValue::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

} // namespace orvane
