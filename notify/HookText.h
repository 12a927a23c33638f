#pragma once

#include <string>
#include <string_view>

namespace orvane::HookText {

// Text from agents is UTF-8; these never cut a sequence in half.

// Removes white space and line ends (Unicode's, not only ASCII's) at both ends.
std::string trimmed(std::string_view text);

// Code point by code point lower-casing over the whole of Unicode.
std::string lowercased(std::string_view text);

// Number of user-perceived characters (grapheme clusters).
std::size_t characterCount(std::string_view text);

// The first `count` user-perceived characters.
std::string prefixCharacters(std::string_view text, std::size_t count);

// True when the bytes are well-formed UTF-8.
bool isValidUTF8(std::string_view text);

} // namespace orvane::HookText
