/*
 * Turns one worktree into a JSON object; a missing branch stays as an explicit null, and a lock is
 * reduced to true or false without its reason.
 */
#include "projects/worktrees/WorktreeRow.h"

namespace orvane {

JSONValue worktreeRow(const WorktreeInfo& worktree, bool isMain, int changes, bool managed, JSONValue occupants) {
    return {{"path", worktree.path},
            {"branch", worktree.branch ? JSONValue(*worktree.branch) : JSONValue(nullptr)},
            {"main", isMain},
            {"changes", changes},
            {"managed", managed},
            {"locked", worktree.lockReason.has_value()},
            {"occupants", std::move(occupants)}};
}

} // namespace orvane
