#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::Base64 {

// Standard alphabet with "=" padding and no line breaks.
std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view bytes);

// Strict decoding: none on a character outside the alphabet or wrong padding.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);
std::optional<std::string> decodeToString(std::string_view text);

} // namespace orvane::Base64
