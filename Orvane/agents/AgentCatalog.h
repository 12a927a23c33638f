#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

struct AgentDescriptor {
    std::string id;
    std::vector<std::string> processNames; // lower case
};

// The known coding agents, by the executables they run as.
namespace AgentCatalog {
const std::vector<AgentDescriptor>& all();
std::optional<AgentDescriptor> agent(std::string_view processName);
const std::set<std::string>& allProcessNames();
} // namespace AgentCatalog

} // namespace orvane
