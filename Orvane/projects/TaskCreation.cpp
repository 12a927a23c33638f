/*
 * Keeps a task's record in the store and its git worktree in step. Creation writes the record
 * first, runs git on a detached thread and reports on the main queue, taking the record back if
 * git failed. Deletion runs the other way round: git first, the record only after git succeeded.
 * The queued lambdas hold the store by reference, so it must outlive them.
 */
#include "projects/TaskCreation.h"

#include "platform/MainQueue.h"

#include <thread>

namespace orvane {

std::optional<UUID> TaskCreation::create(OrvaneProjectStore& store, const NewTaskRequest& request,
                                         const UUID& projectID, Completion completion) {
    const auto* project = store.project(projectID);
    if (!project) return std::nullopt;
    TaskWorkspace workspace;
    std::optional<WorktreePlan> plan;
    if (request.newWorktree) {
        // Worktrees on a host are made through its agent, not from here.
        if (project->isRemote()) return std::nullopt;
        plan = WorktreeNaming::plan(*project, request.title, WorktreeNaming::usedSlugs(*project));
        // A requested branch replaces only the branch of the plan; the folder still comes from the
        // title.
        if (!request.newWorktree->branch.empty()) plan->branch = request.newWorktree->branch;
        // The last value marks the worktree as made here. removeWorktree checks that mark, so a
        // worktree that existed before the task stays on disk when the task is deleted.
        workspace = TaskWorkspace::ofWorktree({plan->path, plan->branch, true});
    } else if (request.existingWorktree) {
        workspace = TaskWorkspace::ofWorktree({request.existingWorktree->path, request.existingWorktree->branch, false});
    }
    auto task = store.addTask(projectID, request.title, request.kind, workspace, request.agentID, request.pathIndex,
                              request.canvasFilePath, request.url, request.agentSessionID);
    if (!task) return std::nullopt;
    TaskCreationOutcome outcome{task->id, projectID, std::nullopt, {}};
    if (!plan) {
        // Queued even though there is nothing to wait for, so a caller on the main thread has the
        // returned id before its completion runs.
        if (completion) MainQueue::async([completion, outcome] { completion(outcome); });
        return task->id;
    }
    // Copied out now, because the thread must not read the store's project while the main thread
    // may change it.
    std::string primary = project->primaryPath;
    std::optional<ProjectSetupHook> setup = project->setup;
    auto base = request.newWorktree->baseRef;
    std::thread([&store, completion, outcome, primary, setup, base, plan = *plan]() mutable {
        LocalGitWorktreeService git;
        auto root = git.repoRoot(primary);
        if (!root) {
            outcome.error = root.error().description();
        } else if (auto made = git.create(*root, plan.path, plan.branch, base, false); !made) {
            outcome.error = made.error().description();
        } else if (setup) {
            // Setup results do not set the error, so an entry that could not be applied leaves
            // both worktree and task in place.
            outcome.setupResults = git.applySetup(*root, plan.path, *setup);
        }
        MainQueue::async([&store, completion, outcome] {
            // A task whose worktree never came to be is not left behind.
            if (outcome.error) store.deleteTask(outcome.taskID, outcome.projectID);
            if (completion) completion(outcome);
        });
    }).detach();
    return task->id;
}

std::optional<std::string> TaskCreation::removeWorktree(const OrvaneProject& project, const OrvaneTask& task,
                                                        bool deleteBranch, bool force) {
    // No value means no error: a task without a worktree of its own has nothing to remove, and its
    // record can then be deleted.
    if (!task.workspace.worktree || !task.workspace.worktree->createdByOrvane || project.isRemote()) return std::nullopt;
    LocalGitWorktreeService git;
    auto root = git.repoRoot(project.primaryPath);
    if (!root) return root.error().description();
    const auto& tree = *task.workspace.worktree;
    std::error_code ec;
    if (std::filesystem::exists(tree.path, ec)) {
        if (auto removed = git.remove(*root, tree.path, force, project.managedWorktreeRoots()); !removed)
            return removed.error().description();
    } else {
        (void)git.prune(*root);
    }
    // Comes after the removal or prune, because git refuses to delete a branch that a worktree
    // still has checked out. If this step fails the folder is already gone; a second call then
    // takes the prune path and tries the branch again.
    if (deleteBranch && !tree.branch.empty())
        if (auto gone = git.deleteBranch(*root, tree.branch, force); !gone) return gone.error().description();
    return std::nullopt;
}

std::optional<std::string> TaskCreation::deleteWithWorktree(OrvaneProjectStore& store, const UUID& taskID,
                                                            const UUID& projectID, bool deleteBranch, bool force) {
    const auto* project = store.project(projectID);
    const auto* task = project ? project->task(taskID) : nullptr;
    if (!task) return "No task with id " + taskID.uuidString();
    if (auto error = removeWorktree(*project, *task, deleteBranch, force)) return error;
    store.deleteTask(taskID, projectID);
    return std::nullopt;
}

void TaskCreation::deleteWithWorktreeAsync(OrvaneProjectStore& store, const UUID& taskID, const UUID& projectID,
                                           bool deleteBranch, bool force,
                                           std::function<void(const std::optional<std::string>&)> completion) {
    const auto* project = store.project(projectID);
    const auto* task = project ? project->task(taskID) : nullptr;
    if (!task) {
        if (completion) completion("No task with id " + taskID.uuidString());
        return;
    }
    // Project and task are copied into the thread, since the pointers lead into the store, which
    // belongs to the main thread.
    std::thread([&store, p = *project, t = *task, deleteBranch, force, completion] {
        auto error = removeWorktree(p, t, deleteBranch, force);
        MainQueue::async([&store, error, taskID = t.id, projectID = p.id, completion] {
            // A removal that failed keeps the task, so nothing is lost that the user can still see.
            if (!error) store.deleteTask(taskID, projectID);
            if (completion) completion(error);
        });
    }).detach();
}

} // namespace orvane
