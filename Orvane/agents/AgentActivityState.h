#pragma once

#include "workspace/TerminalPane.h"

#include <string>

namespace orvane {

enum class AgentActivityState { working, waiting, idle };

// An agent run that a pane had and that can be resumed.
// The tab model keeps it with the pane's saved record.
using AgentRun = TerminalPane::AgentRunRef;

} // namespace orvane
