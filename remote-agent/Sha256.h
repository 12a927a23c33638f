#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace orvane::agent {

// SHA-256 of a byte string. The agent links no crypto library, so it carries its own.
std::array<std::uint8_t, 32> sha256(std::string_view bytes);

} // namespace orvane::agent
