#pragma once

#include "projects/worktrees/LocalGitWorktreeService.h"

#include <memory>
#include <string>

namespace orvane {

class RemoteAgentConnection;

// Worktrees of a project on an SSH host, through its remote agent. Each call blocks (up to
// 130 s per request): never on the main thread nor on the connection's queue.
class RemoteGitWorktreeService : public GitWorktreeService {
public:
    RemoteGitWorktreeService(std::shared_ptr<RemoteAgentConnection> agent, std::string workspaceID,
                             std::string worktreeRoot);

    GitResult<std::string> repoRoot(const std::string& folder) const override;
    GitResult<std::vector<WorktreeInfo>> list(const std::string& repoRoot) const override;
    std::vector<std::string> branches(const std::string& repoRoot) const override;
    bool isValidBranchName(const std::string& name) const override;
    GitResult<WorktreeInfo> create(const std::string& repoRoot, const std::string& path, const std::string& branch,
                                   const std::optional<std::string>& baseRef, bool useExistingBranch) const override;
    int dirtyCount(const std::string& path) const override;
    GitResult<void> remove(const std::string& repoRoot, const std::string& path, bool force,
                           const std::vector<std::string>& managedRoots) const override;
    std::vector<SetupApplyResult> applySetup(const std::string& repoRoot, const std::string& worktreePath,
                                             const ProjectSetupHook& hook) const override;

    // Whether path lies in one of roots (none: every path). A root under "~/" is the host's: its
    // expanded form is unknown here, so it matches where the host's path ends with the same folders.
    static bool isManaged(const std::string& path, const std::vector<std::string>& roots);

    static constexpr const char* kCopyUnavailable = "Copy is not available on a remote project yet.";
    // How long one request is waited for.
    static inline double waitSeconds = 130;

private:
    std::optional<GitWorktreeError> unavailable() const;

    std::shared_ptr<RemoteAgentConnection> agent_;
    std::string workspaceID_;
    std::string worktreeRoot_;
};

} // namespace orvane
