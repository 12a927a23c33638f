#pragma once

#include "agents/AgentActivityState.h"
#include "workspace/ProjectTab.h"

#include <optional>

namespace orvane {

class OrvaneProjectStore;

// Which agent conversation ran in a tab, so its task can be reopened into it: first what the
// focused pane names, then agent evidence of any pane, then runs restored with a pane, then the
// task's own agent with a pane's session id. Reads only.
std::optional<AgentRun> capturedAgentRun(const ProjectTab& tab, const OrvaneProjectStore& projects);

} // namespace orvane
