#pragma once

// Where a new terminal task works, as the new-task sheet chooses it: the folder, the base
// branch, and either an existing worktree that already holds that branch or a new one. The
// probe reads what the choice needs (installed agents, branches, worktrees) off the main thread.
#include "projects/NewTaskRequest.h"
#include "projects/OrvaneProject.h"
#include "projects/worktrees/LocalGitWorktreeService.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane {

struct NewTaskProbeResult {
    std::set<std::string> installedAgentIDs{"shell"};
    std::vector<WorktreeInfo> existingWorktrees;
    std::optional<std::string> currentBranch;
    // Most recently committed first, the current branch at the top.
    std::vector<std::string> branches;
};

// Blocks on git and command lookups: never on the main thread.
NewTaskProbeResult probeNewTask(const OrvaneProject& project);

struct NewTaskWorkspace {
    const OrvaneProject* project = nullptr;
    int pathIndex = 0;
    std::string baseBranch;
    bool useWorktree = false;
    std::string worktreeName;
    NewTaskProbeResult probe;

    // Worktrees a task may move into: not bare, and not the project's own checkout.
    std::vector<WorktreeInfo> adoptableWorktrees() const;
    std::optional<WorktreeInfo> worktreeHoldingBaseBranch() const;
    // "orvane/<slug>" (or the project's prefix), numbered past names already taken.
    std::string newWorktreeBranch() const;
    std::string defaultWorktreeName() const;
    std::string taskDirectory() const;
    // Whether Create may go ahead as far as the worktree is concerned.
    bool isComplete() const;
    // The request's worktree fields for a terminal task.
    void fill(NewTaskRequest& request) const;
};

// Branches containing the query (trimmed of spaces and tabs, case ignored), in their order.
std::vector<std::string> filteredBranches(const std::vector<std::string>& branches, const std::string& query);

} // namespace orvane
