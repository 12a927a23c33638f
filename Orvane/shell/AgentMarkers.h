#pragma once

#include <string>
#include <vector>

namespace orvane {

// The environment variables that agents and the Mulvo multiplexer set for their children.
// Started from such a terminal, the application drops them so that none reaches the
// terminals and commands it starts.
namespace AgentMarkers {
const std::vector<std::string>& table();
// Removes every marker present; returns the removed names in table order.
std::vector<std::string> scrubEnvironment();
// The start-up line, or empty when nothing was removed.
std::string reportLine(const std::vector<std::string>& removed);
} // namespace AgentMarkers

} // namespace orvane
