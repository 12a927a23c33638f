/*
 * Gathers what worktree commands need to run on an SSH host, and turns their results into JSON. A
 * context is built either from a tab, which can fail while its agent is not ready, or directly
 * from an agent; list and add then hand it to WorktreeHub. Errors come back as text in the
 * expected value.
 */
#include "ssh/SSHTabWorktrees.h"

#include "ssh/RemoteAgentConnection.h"
#include "ssh/SSHConnectionManager.h"
#include "projects/worktrees/WorktreeHub.h"
#include "projects/worktrees/WorktreeRow.h"
#include "workspace/ProjectTab.h"

#include <algorithm>
#include <filesystem>
#include <future>

namespace orvane::SSHTabWorktrees {

OrvaneProject projectFor(const RemoteAgentConnection& agent, const SSHConnectionInfo& info) {
    OrvaneProject project;
    project.primaryPath = agent.workspacePath;
    project.name = std::filesystem::path(agent.workspacePath).filename().string();
    project.remote = ProjectRemoteRef{info.bookmarkID, info.host, info.user, info.port};
    return project;
}

// Reads tab.sshConnection without a test, so the tab must have one. On failure the context is left
// untouched, because it is filled only after the check.
std::expected<void, std::string> fillContext(const ProjectTab& tab, WorktreeContext& context) {
    const auto& info = *tab.sshConnection;
    auto& state = tab.remoteWorkspaceState;
    auto agent = state.is(RemoteWorkspaceState::Case::ready) ? state.agent : nullptr;
    // The tab's own workspace id wins and the agent's is the fallback. An empty id is refused like
    // a missing one.
    auto workspaceID = tab.remoteWorkspaceID ? tab.remoteWorkspaceID : agent ? std::optional(agent->workspaceID)
                                                                             : std::nullopt;
    if (!agent || !workspaceID || workspaceID->empty())
        return std::unexpected("Worktrees on " + info.host +
                               " are made by its Orvane agent: wait for the tab to connect.");
    context.directory = !agent->workspacePath.empty() ? agent->workspacePath : tab.remoteWorkspacePath.value_or("");
    context.ssh = info;
    context.agent = agent;
    context.agentWorkspaceID = workspaceID;
    return {};
}

SSHConnectionInfo connectionFor(const SSHConnectionInfo& info, const std::string& path) {
    auto copy = info;
    copy.remoteDirectory = path;
    // Host, user and port stay the same, so the connection key does too; only the folder and the
    // socket path differ from the original tab's.
    copy.controlSocketPath =
        SSHConnectionManager::uniqueSocketPath(SSHConnectionManager::connectionKey(info.host, info.user, info.port));
    return copy;
}

WorktreeContext contextFor(const std::shared_ptr<RemoteAgentConnection>& agent, const SSHConnectionInfo& info) {
    WorktreeContext context;
    context.directory = agent->workspacePath;
    context.project = projectFor(*agent, info);
    context.ssh = info;
    context.agent = agent;
    context.agentWorkspaceID = agent->workspaceID;
    return context;
}

std::expected<JSONValue, std::string> list(const WorktreeContext& context) {
    auto listing = WorktreeHub::load(context);
    if (!listing) return std::unexpected(listing.error().description());
    JSONValue rows = JSONValue::array();
    for (auto& row : listing->rows)
        rows.push_back(worktreeRow(row.info, row.isMain, row.changes, row.isManaged, JSONValue::array()));
    // Without an SSH connection in the context the host is written as JSON null, so the key is
    // present in both cases.
    JSONValue host = context.ssh ? JSONValue(context.ssh->host) : JSONValue(nullptr);
    return JSONValue{{"repository", listing->repoRoot}, {"host", std::move(host)}, {"worktrees", std::move(rows)}};
}

std::expected<JSONValue, std::string> add(const WorktreeContext& context, const std::string& branch,
                                          const std::optional<std::string>& from) {
    auto& agent = context.agent;
    if (!agent || !context.agentWorkspaceID) return std::unexpected("The tab's remote agent is not connected.");
    // A branch the host already has is checked out; a new one starts from "from".
    // A late answer lands in a promise nobody waits on any more.
    auto asked = std::make_shared<std::promise<RemoteAgentConnection::Result<RemoteAgentConnection::Branches>>>();
    // The callback shares ownership of the promise, so it stays valid after add has returned. A
    // promise takes one value, so the callback may run only once.
    auto answer = asked->get_future();
    agent->gitBranchList(*context.agentWorkspaceID, [asked](auto r) { asked->set_value(std::move(r)); });
    // Stays false when the host does not answer within 35 seconds or answers with an error; create
    // is then asked for a new branch. Only local branches count as existing.
    bool exists = false;
    if (answer.wait_for(std::chrono::seconds(35)) == std::future_status::ready)
        if (auto branches = answer.get()) exists = std::ranges::find(branches->local, branch) != branches->local.end();
    auto made = WorktreeHub::create(context, branch, from, exists);
    if (!made) return std::unexpected(made.error().description());
    return JSONValue{{"path", *made}, {"branch", branch}};
}

} // namespace orvane::SSHTabWorktrees
