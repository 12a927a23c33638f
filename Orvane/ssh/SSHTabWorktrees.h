#pragma once

#include "JSONValue.h"
#include "projects/OrvaneProject.h"
#include "ssh/SSHConnectionInfo.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

class ProjectTab;
class RemoteAgentConnection;
struct WorktreeContext;

// The worktrees of an SSH tab's project, answered as the socket's "git.worktrees" and
// "git.worktree-add" answer for a folder on this computer. list and add block.
namespace SSHTabWorktrees {

// Posted on the main thread when a tab's remote agent becomes ready (the object: the tab's id),
// so views waiting for a host's worktrees can list them.
inline constexpr const char* kAgentReadyNotification = "orvane.remoteAgentReady";

// The worktree context of a tab on a host: its folder there and its connected agent; the
// message to show while the agent is not ready. Fills only what lies on the host. Main thread.
std::expected<void, std::string> fillContext(const ProjectTab& tab, WorktreeContext& context);
// The connection a worktree's own tab uses: the same host in the worktree's folder, on a
// control socket of its own.
SSHConnectionInfo connectionFor(const SSHConnectionInfo& info, const std::string& path);

// The project on the host that the tab's agent opened.
OrvaneProject projectFor(const RemoteAgentConnection& agent, const SSHConnectionInfo& info);
// A context for the agent's workspace on the host, with that project.
WorktreeContext contextFor(const std::shared_ptr<RemoteAgentConnection>& agent, const SSHConnectionInfo& info);
std::expected<JSONValue, std::string> list(const WorktreeContext& context);
// A new worktree (an existing branch is checked out) under the project's worktrees folder:
// {"path", "branch"}.
std::expected<JSONValue, std::string> add(const WorktreeContext& context, const std::string& branch,
                                          const std::optional<std::string>& from);

} // namespace SSHTabWorktrees
} // namespace orvane
