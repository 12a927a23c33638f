#pragma once

#include "OrvaneUUID.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

class TerminalTabHost;

// The environment every terminal the application starts gets.
namespace TerminalLaunchSpec {
std::vector<std::pair<std::string, std::string>>
orvaneEnvironment(const UUID& paneID, int spawnDepth, const std::optional<std::string>& startupCommand,
                  const TerminalTabHost* parentTab, const std::optional<std::string>& sshHost);
} // namespace TerminalLaunchSpec

} // namespace orvane
