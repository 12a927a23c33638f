#pragma once

// The "result" of a reply frame, printed exactly as JSONValue::dump(2) prints it, without
// building the value first: a large listing is read once and written as it is read.
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// None when the frame is no JSON object, nests too deep, carries an error, has keys out of
// their sorted order or does not read:
// the caller then reads the frame the ordinary way, which says what is wrong. A reply
// without "result" prints as null.
std::optional<std::string> prettyResult(std::string_view frame);

} // namespace orvane
