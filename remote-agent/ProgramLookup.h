#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace orvane::agent {

// Finds an executable on PATH ("/usr/local/bin:/usr/bin:/bin" when PATH is empty):
// the first match that is not a folder and has an execute bit.
std::expected<std::string, std::string> lookPath(std::string_view name);

} // namespace orvane::agent
