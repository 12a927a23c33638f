#pragma once

// The agents the tab picker lists beside the tabs: one per terminal pane of a space's project
// tabs in which an agent is recognised, waiting ones first. Main thread only.
#include "workspace/ProjectTab.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class GhosttySession;

enum class TabPickerAgentState { waiting, working, finished, idle };
// "Waiting", "Working", "Finished", "Idle".
const char* tabPickerAgentStateLabel(TabPickerAgentState state);
TabPickerAgentState tabPickerAgentState(const GhosttySession& session);

struct TabPickerAgent {
    std::shared_ptr<GhosttySession> session;
    UUID tabID, leafID;
    std::string name;
    std::optional<std::string> iconAsset;
    // Where the pane is: its tab, then its name (or "Pane N") when the tab has several terminals.
    std::vector<std::string> path;
};

// In the tabs' order and their panes' order, then stably by state.
std::vector<TabPickerAgent> tabPickerAgents(const std::vector<std::shared_ptr<ProjectTab>>& tabs);

} // namespace orvane
