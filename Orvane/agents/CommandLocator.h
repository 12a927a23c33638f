#pragma once

// Turns a bare command name into an absolute path: "which", then the user's login shell (with
// the user's own PATH), then the folders where package managers and the agents' installers put
// commands, then nvm's node versions. Blocks while it runs child processes: never call it on
// the main thread.
#include <filesystem>
#include <optional>
#include <string>

namespace orvane::CommandLocator {
std::optional<std::string> resolve(const std::string& name);
std::optional<std::string> resolveInNvmNodeBins(const std::string& name, const std::filesystem::path& home);
std::optional<std::string> resolveInFolders(const std::string& name, const std::filesystem::path& home);
} // namespace orvane::CommandLocator
