/*
 * Finds the panes of project tabs that run an agent and lists them for the tab picker, most urgent
 * first. Each terminal leaf goes through recognisedAgent, then gets a state from its session's
 * flags, and the collected pairs are sorted by that state. The state serves only as sort key and
 * is not stored in the result, so a caller that shows it asks tabPickerAgentState again.
 */
#include "workspace/TabPickerAgents.h"

#include "agents/AgentCatalog.h"
#include "terminal/GhosttySession.h"

#include <algorithm>

namespace orvane {

const char* tabPickerAgentStateLabel(TabPickerAgentState state) {
    switch (state) {
    case TabPickerAgentState::waiting: return "Waiting";
    case TabPickerAgentState::working: return "Working";
    case TabPickerAgentState::finished: return "Finished";
    case TabPickerAgentState::idle: return "Idle";
    }
    return "Idle";
}

// The order decides when several flags are set: live activity beats an unseen result, so a working
// session with an unread notice is still "working".
TabPickerAgentState tabPickerAgentState(const GhosttySession& session) {
    auto activity = session.agentActivityState();
    if (activity == AgentActivityState::working) return TabPickerAgentState::working;
    if (activity == AgentActivityState::waiting) return TabPickerAgentState::waiting;
    if (session.finishedUnseen || session.hasUnreadNotification) return TabPickerAgentState::finished;
    return TabPickerAgentState::idle;
}

namespace {

// The agent a pane runs: by its foreground program, the multiplexer's word, or its resumable run.
std::optional<AgentDescriptor> recognisedAgent(const GhosttySession& session) {
    // A plain shell in the foreground does not settle the matter; the search goes on to the other
    // two sources.
    if (session.foregroundJobName)
        if (auto agent = AgentCatalog::agent(*session.foregroundJobName); agent && agent->id != AgentCatalog::shell().id)
            return agent;
    if (session.mulvoAgent())
        if (auto agent = AgentCatalog::agent(*session.mulvoAgent())) return agent;
    if (auto run = session.resumableAgentRun()) return AgentCatalog::agentWithID(run->agentID);
    return std::nullopt;
}

} // namespace

std::vector<TabPickerAgent> tabPickerAgents(const std::vector<std::shared_ptr<ProjectTab>>& tabs) {
    std::vector<std::pair<TabPickerAgentState, TabPickerAgent>> found;
    for (const auto& tab : tabs) {
        if (!tab || tab->tabKind != TabKind::project || !tab->splitRoot) continue;
        auto leaves = tab->splitRoot->allLeaves();
        // Other leaves are dropped before numbering, so "Pane N" counts terminals only. Shells
        // without an agent still count: an agent in the third terminal is "Pane 3".
        std::erase_if(leaves, [](const auto& l) { return !dynamic_cast<GhosttySession*>(l.content.session()); });
        for (std::size_t i = 0; i < leaves.size(); ++i) {
            auto session = std::dynamic_pointer_cast<GhosttySession>(leaves[i].content.sessionPtr());
            auto agent = recognisedAgent(*session);
            if (!agent) continue;
            TabPickerAgent a{session, tab->id, leaves[i].id, agent->displayName, agent->iconAsset, {tab->name}};
            if (leaves.size() > 1) a.path.push_back(leaves[i].paneName.value_or("Pane " + std::to_string(i + 1)));
            found.emplace_back(tabPickerAgentState(*session), std::move(a));
        }
    }
    // Sorts by the enum's declared order, so reordering TabPickerAgentState reorders the picker.
    std::ranges::stable_sort(found, {}, [](const auto& f) { return static_cast<int>(f.first); });
    std::vector<TabPickerAgent> out;
    for (auto& [state, agent] : found) out.push_back(std::move(agent));
    return out;
}

} // namespace orvane
