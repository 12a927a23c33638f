#include "ssh/SSHTabWorktrees.h"

#include "ssh/RemoteAgentConnection.h"
#include "ssh/RemoteGitWorktreeService.h"
#include "ssh/SSHConnectionManager.h"
#include "projects/worktrees/WorktreeRow.h"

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

namespace {
std::string connectionKey(const SSHConnectionInfo& info) {
    return SSHConnectionManager::connectionKey(info.host, info.user, info.port);
}
} // namespace

std::expected<JSONValue, std::string> list(const std::shared_ptr<RemoteAgentConnection>& agent,
                                           const SSHConnectionInfo& info) {
    auto project = projectFor(*agent, info);
    RemoteGitWorktreeService service(agent, agent->workspaceID, project.defaultWorktreeRoot());
    auto worktrees = service.list(agent->workspacePath);
    if (!worktrees) return std::unexpected(worktrees.error().description());
    auto managed = project.managedWorktreeRoots();
    JSONValue rows = JSONValue::array();
    for (std::size_t i = 0; i < worktrees->size(); ++i) {
        auto& w = (*worktrees)[i];
        bool isManaged = std::ranges::any_of(managed, [&](const std::string& m) {
            // The host reports its folders expanded; the roots keep their "~".
            auto tail = m.starts_with("~/") ? m.substr(1) : m;
            return w.path.starts_with(m + "/") || w.path.find(tail + "/") != std::string::npos;
        });
        rows.push_back(worktreeRow(w, i == 0, service.dirtyCount(w.path), isManaged, JSONValue::array()));
    }
    return JSONValue{{"repository", agent->workspacePath}, {"host", connectionKey(info)}, {"worktrees", std::move(rows)}};
}

std::expected<JSONValue, std::string> add(const std::shared_ptr<RemoteAgentConnection>& agent,
                                          const SSHConnectionInfo& info, const std::string& branch,
                                          const std::optional<std::string>& from) {
    auto project = projectFor(*agent, info);
    auto root = project.defaultWorktreeRoot();
    RemoteGitWorktreeService service(agent, agent->workspaceID, root);
    // A branch the host already has is checked out; a new one starts from "from".
    // A late answer lands in a promise nobody waits on any more.
    auto asked = std::make_shared<std::promise<RemoteAgentConnection::Result<RemoteAgentConnection::Branches>>>();
    auto answer = asked->get_future();
    agent->gitBranchList(agent->workspaceID, [asked](auto r) { asked->set_value(std::move(r)); });
    bool exists = false;
    if (answer.wait_for(std::chrono::seconds(35)) == std::future_status::ready)
        if (auto branches = answer.get()) exists = std::ranges::find(branches->local, branch) != branches->local.end();
    auto made = service.create(agent->workspacePath, root + "/" + OrvaneSlug::make(branch), branch,
                               exists ? std::nullopt : from, exists);
    if (!made) return std::unexpected(made.error().description());
    return JSONValue{{"path", made->path}, {"branch", branch}, {"host", connectionKey(info)}, {"opened", nullptr}};
}

} // namespace orvane::SSHTabWorktrees
