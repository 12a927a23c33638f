#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane::SSHProcessEnvironment {

using Variables = std::map<std::string, std::string>;

// The environment of an ssh child without a terminal: an agent socket that exists (the
// inherited one, else the desktop's usual sockets), the user's tool folders on PATH, the
// password helper when there is one, and a DISPLAY so ssh asks it.
Variables configure(Variables base, const std::string& home, const std::optional<std::string>& askpass);
// The same from this process's own environment and home.
std::vector<std::string> current(const std::optional<std::string>& askpass = std::nullopt);
std::vector<std::string> flatten(const Variables& variables);

} // namespace orvane::SSHProcessEnvironment
