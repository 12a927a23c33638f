#pragma once

// The worktrees of one repository as the worktree sheet sees them: where this application puts
// the worktrees it makes, which folders count as made by it, and listing, creating and removing
// through git on this computer or a host's remote agent. Stateless; load, create and remove block on git and must run
// off the main thread.
#include "OrvaneUUID.h"
#include "projects/OrvaneProject.h"
#include "projects/worktrees/LocalGitWorktreeService.h"
#include "ssh/SSHConnectionInfo.h"

#include <memory>

#include <optional>
#include <string>
#include <vector>

namespace orvane {

class ProjectTab;
class RemoteAgentConnection;

enum class WorktreeOpenMode { terminal, mulvoCore, tmux, mulvo };

namespace WorktreeOpenModes {
std::string rawValue(WorktreeOpenMode mode);
std::optional<WorktreeOpenMode> fromRawValue(const std::string& raw);
std::string label(WorktreeOpenMode mode);
} // namespace WorktreeOpenModes

// Which repository a tab means, as it was when the user asked. A snapshot: it does not follow
// the tab afterwards.
struct WorktreeContext {
    UUID id = UUID::random();
    std::string directory;
    std::optional<OrvaneProject> project;
    std::optional<UUID> sourceTabID;
    std::optional<UUID> spaceID;
    std::optional<UUID> groupID;
    // A tab on an SSH host: git runs there, through the tab's connected remote agent.
    std::optional<SSHConnectionInfo> ssh;
    std::shared_ptr<RemoteAgentConnection> agent;
    std::optional<std::string> agentWorkspaceID;
    // The machine of a multiplexer-core terminal that one of the tab's panes shows, when that
    // terminal is not on this computer.
    std::optional<std::string> coreMachine;
    WorktreeOpenMode defaultMode = WorktreeOpenMode::terminal;
    // Terminal and tmux always; the multiplexer modes when their programs are on this computer
    // (mulvo only for a local context, mulvo-core for a host only with a core machine).
    std::vector<WorktreeOpenMode> modes() const;
    bool isRemote() const { return ssh.has_value(); }
};

struct WorktreeRow {
    WorktreeInfo info;
    bool isMain = false;
    int changes = 0;
    bool isManaged = false;
    bool operator==(const WorktreeRow&) const = default;
};

struct WorktreeListing {
    std::string repoRoot;
    std::vector<WorktreeRow> rows;
    std::vector<std::string> branches;
};

// What an open tab offers the occupant search: its name, kind and folders.
struct WorktreeTabFolders {
    std::string name;
    bool hasTmux = false;
    std::vector<std::string> folders;
    // The SSH host the tab works on; none for this computer.
    std::optional<std::string> host;
};

namespace WorktreeHub {
// "." and ".." resolved textually and a trailing "/" dropped; links are not followed.
std::string standardised(const std::string& path);
bool same(const std::string& a, const std::string& b);
std::optional<std::string> owner(const std::string& path, const std::vector<std::string>& folders);
// A host's roots keep their "~" for the host to expand.
std::string root(const std::string& repoRoot, const OrvaneProject* project, bool remote = false);
std::vector<std::string> managedRoots(const std::string& repoRoot, const OrvaneProject* project, bool remote = false);
// Whether path lies in folder; on a host a folder under "~/" matches the host's expanded form.
bool liesIn(const std::string& path, const std::string& folder, bool remote = false);
// Git on this computer, or the host's remote agent when the context has one.
std::unique_ptr<GitWorktreeService> service(const WorktreeContext& context, const std::string& worktreeRoot);

GitResult<std::string> mainRoot(const WorktreeContext& context);
GitResult<WorktreeListing> load(const WorktreeContext& context);
// The new worktree's folder.
GitResult<std::string> create(const WorktreeContext& context, const std::string& branch,
                              const std::optional<std::string>& base, bool existing);
GitResult<void> remove(const WorktreeContext& context, const std::string& path);

// What a context takes of the tab it comes from: the tab, its space, its group (unless it is a
// task's), the multiplexer its panes show (the default way to open) and a core terminal's machine.
void takeTabPlace(const ProjectTab& tab, WorktreeContext& context);
// The folders a tab works in (its root, its folder on its host, its panes' folders), its host
// and whether it shows tmux. Main thread.
WorktreeTabFolders tabFolders(const ProjectTab& tab);
// Labels ("tab · name", "tmux · name") of the open tabs that work in the worktree at path, among
// the tabs on host (none: this computer).
std::vector<std::string> occupants(const std::string& path, const std::vector<std::string>& allPaths,
                                   const std::vector<WorktreeTabFolders>& tabs,
                                   const std::optional<std::string>& host = std::nullopt);
} // namespace WorktreeHub

} // namespace orvane
