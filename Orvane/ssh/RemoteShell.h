#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::RemoteShell {

// One argument for a POSIX shell: wrapped in single quotes, each quote inside written as
// close-quote, a double-quoted quote, reopen. A line feed stays inside the quotes, so it
// never ends the command.
std::string quote(std::string_view value);

// A path for the remote shell: a leading "~" or "~/" becomes "$HOME" so it still expands,
// the rest is quoted.
std::string quotePath(std::string_view path);

// Environment names are ours; values are quoted.
std::string exportLine(const std::vector<std::pair<std::string, std::string>>& environment);

} // namespace orvane::RemoteShell
