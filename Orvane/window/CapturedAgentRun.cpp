/*
 * Works out which agent conversation a tab was running by trying sources from the most to the
 * least direct and returning the first that gives an answer. Helpers turn a single pane into a
 * run, either from its live evidence or from what was restored with it, and the last step pairs
 * the task's agent with a session id found in a pane. Nothing is changed on the way, and no answer
 * is a normal result.
 */
#include "window/CapturedAgentRun.h"

#include "agents/AgentCatalog.h"
#include "projects/OrvaneProjectStore.h"
#include "terminal/GhosttySession.h"

#include <algorithm>

namespace orvane {
namespace {

// The agent must support resuming and also have a command to launch it with.
bool resumable(const AgentDescriptor& agent) {
    return agent.resumeStyle.kind != AgentResumeStyle::Kind::unsupported && !agent.launchCommand.empty();
}

// Leaves without a terminal session are left out. The pointers are borrowed from the tab's tree,
// so they are good only while it keeps those panes.
std::vector<TerminalPane*> terminalLeaves(const ProjectTab& tab) {
    std::vector<TerminalPane*> out;
    if (!tab.splitRoot) return out;
    for (const auto& leaf : tab.splitRoot->allLeaves())
        if (auto* s = leaf.content.session()) out.push_back(s);
    return out;
}

// A run needs both an agent and a session id. Without an id there is nothing to resume, so the
// pane is passed over before its agent is looked for.
std::optional<AgentRun> fromEvidence(const TerminalPane& pane) {
    if (!pane.agentSessionID || pane.agentSessionID->empty()) return std::nullopt;
    auto* g = dynamic_cast<const GhosttySession*>(&pane);
    std::optional<std::string> path = g ? g->agentTranscriptPath : std::nullopt;
    // The transcript's folder names the agent first, then the program in front (exact name).
    auto candidate = AgentCatalog::agentOfTranscriptPath(path);
    if (!candidate && g && g->foregroundJobName && !g->foregroundJobName->empty())
        for (const auto& a : AgentCatalog::all())
            if (std::ranges::find(a.processNames, *g->foregroundJobName) != a.processNames.end()) {
                // The first agent in catalog order that lists the process name is taken.
                candidate = a;
                break;
            }
    if (!candidate || !resumable(*candidate)) return std::nullopt;
    // A Claude or Codex session id counts only with a transcript in that agent's own folder.
    if (!AgentCatalog::transcriptBelongs(*candidate, path)) return std::nullopt;
    return AgentRun{candidate->id, *pane.agentSessionID};
}

// A run restored with a pane stops counting once the pane's child has exited.
std::optional<AgentRun> restored(const TerminalPane* pane) {
    if (!pane || pane->childExited() || !pane->restoredAgentRun) return std::nullopt;
    return pane->restoredAgentRun;
}

} // namespace

std::optional<AgentRun> capturedAgentRun(const ProjectTab& tab, const OrvaneProjectStore& projects) {
    auto focused = tab.focusedSession();
    // The focused pane's own answer beats every other source, even evidence found in another pane.
    if (focused)
        if (auto run = focused->resumableAgentRun()) return run;
    auto leaves = terminalLeaves(tab);
    for (auto* pane : leaves)
        if (auto run = fromEvidence(*pane)) return run;
    // Restored runs are asked only after live evidence has failed in all panes, again with the
    // focused pane first.
    if (auto run = restored(focused.get())) return run;
    for (auto* pane : leaves)
        if (auto run = restored(pane)) return run;

    // The last resort needs a tab tied to both a task and a project, and a task that names its
    // agent.
    if (!tab.taskID || !tab.projectID) return std::nullopt;
    const auto* project = projects.project(tab.projectID);
    const auto* task = project ? project->task(*tab.taskID) : nullptr;
    if (!task || !task->agentID) return std::nullopt;
    auto agent = AgentCatalog::agentWithID(*task->agentID);
    if (!agent || !resumable(*agent)) return std::nullopt;
    std::optional<std::string> sessionID;
    // The focused pane's id is preferred, then the first one in leaf order. An id that is set but
    // empty gives no run.
    if (focused && focused->agentSessionID)
        sessionID = focused->agentSessionID;
    else
        for (auto* pane : leaves)
            if (pane->agentSessionID) {
                sessionID = pane->agentSessionID;
                break;
            }
    if (!sessionID || sessionID->empty()) return std::nullopt;
    return AgentRun{agent->id, *sessionID};
}

} // namespace orvane
