#pragma once

namespace orvane {

// Brings up the agents' share of the running application: the "ai" socket namespace, the
// agent-state events and their snapshot for new subscribers, and the background hook
// installation. Main thread, after the socket server exists and before it starts.
namespace AgentServices {
void install();
} // namespace AgentServices

} // namespace orvane
