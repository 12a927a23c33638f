#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane::SSHConfigParser {

// One concrete host alias of the user's ssh client configuration.
struct SSHHost {
    std::string id; // the alias lower-cased: one entry per alias whatever its letter case
    std::string name;
    std::optional<std::string> hostName;
    std::optional<std::string> user;
    std::optional<std::string> port;
};

// The "Host" aliases in file order, without patterns ("*", "?", "!") and without aliases
// that ssh would read as an option. Options before the first "Host" and inside "Match"
// blocks belong to no alias.
std::vector<SSHHost> parse(const std::string& text);
// "~/.ssh/config" of the user; nothing when it cannot be read.
std::filesystem::path defaultPath();
std::vector<SSHHost> load(const std::filesystem::path& path = defaultPath());

} // namespace orvane::SSHConfigParser
