#pragma once

#include "projects/OrvaneProject.h"

#include <optional>
#include <string>

namespace orvane {

// What a window is asked to create: a task and, for a new worktree, the worktree itself.
struct NewTaskRequest {
    struct NewWorktree {
        std::string branch;
        std::optional<std::string> baseRef;
    };
    struct ExistingWorktree {
        std::string path;
        std::string branch;
    };
    std::string title;
    TaskKind kind = TaskKind::terminal;
    std::optional<std::string> agentID;
    std::optional<std::string> agentSessionID;
    std::optional<int> pathIndex;
    // Neither set: the task works in a project folder.
    std::optional<NewWorktree> newWorktree;
    std::optional<ExistingWorktree> existingWorktree;
    std::optional<std::string> canvasFilePath;
    std::optional<std::string> url;
};

} // namespace orvane
