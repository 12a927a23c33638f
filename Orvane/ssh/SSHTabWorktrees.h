#pragma once

#include "JSONValue.h"
#include "projects/OrvaneProject.h"
#include "ssh/SSHConnectionInfo.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

class RemoteAgentConnection;

// The worktrees of an SSH tab's project, answered as the socket's "git.worktrees" and
// "git.worktree-add" answer for a folder on this computer. Every call blocks.
namespace SSHTabWorktrees {

// The project on the host that the tab's agent opened.
OrvaneProject projectFor(const RemoteAgentConnection& agent, const SSHConnectionInfo& info);
std::expected<JSONValue, std::string> list(const std::shared_ptr<RemoteAgentConnection>& agent,
                                           const SSHConnectionInfo& info);
// A new worktree (an existing branch is checked out) under the project's worktrees folder.
std::expected<JSONValue, std::string> add(const std::shared_ptr<RemoteAgentConnection>& agent,
                                          const SSHConnectionInfo& info, const std::string& branch,
                                          const std::optional<std::string>& from);

} // namespace SSHTabWorktrees
} // namespace orvane
