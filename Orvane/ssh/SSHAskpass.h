#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvane::SSHAskpass {

// The helper ssh runs for a password or passphrase: "ssh-askpass.sh" in the storage root,
// which hands the prompt to orvane-cli's askpass mode. Written (again) when the tool it names
// has moved; nothing when there is no orvane-cli beside the application (or at $ORVANE_CLI).
std::optional<std::string> ensureHelper();
// The script's text for a tool path, the path quoted for the shell.
std::string helperScript(const std::filesystem::path& tool);

} // namespace orvane::SSHAskpass
