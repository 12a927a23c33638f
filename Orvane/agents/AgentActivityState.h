#pragma once

#include <string>

namespace orvane {

enum class AgentActivityState { working, waiting, idle };

// An agent run that a pane had and that can be resumed.
struct AgentRun {
    std::string agentID;
    std::string sessionID;
    bool operator==(const AgentRun&) const = default;
};

} // namespace orvane
