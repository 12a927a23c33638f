#pragma once

// Records a new task and, when it asks for one, makes its worktree off the main thread:
// named after the task, created by git, prepared with the project's setup entries. A window's
// createTaskHandler calls this and opens the task's tab when the work is done.
#include "projects/NewTaskRequest.h"
#include "projects/OrvaneProjectStore.h"
#include "projects/worktrees/LocalGitWorktreeService.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct TaskCreationOutcome {
    UUID taskID;
    UUID projectID;
    // Set when the worktree could not be made; the task record is then gone again.
    std::optional<std::string> error;
    std::vector<SetupApplyResult> setupResults;
};

class TaskCreation {
public:
    using Completion = std::function<void(const TaskCreationOutcome&)>;
    // Main thread. The task is in the store when this returns (its worktree's planned path
    // recorded); completion runs on the main thread once the worktree exists or failed.
    // None when the project is missing or a new worktree is asked of a project on a host.
    static std::optional<UUID> create(OrvaneProjectStore& store, const NewTaskRequest& request,
                                      const UUID& projectID, Completion completion);
    // Removes a task with its worktree and, when asked, its branch. A removal that fails keeps
    // the task and returns git's words.
    static std::optional<std::string> deleteWithWorktree(OrvaneProjectStore& store, const UUID& taskID,
                                                         const UUID& projectID, bool deleteBranch, bool force);
    // The same with git off the main thread; completion on the main thread.
    static void deleteWithWorktreeAsync(OrvaneProjectStore& store, const UUID& taskID, const UUID& projectID,
                                        bool deleteBranch, bool force,
                                        std::function<void(const std::optional<std::string>&)> completion);
    // Only git's part; any thread.
    static std::optional<std::string> removeWorktree(const OrvaneProject& project, const OrvaneTask& task,
                                                     bool deleteBranch, bool force);
};

} // namespace orvane
