#pragma once

#include "JSONValue.h"
#include "projects/worktrees/LocalGitWorktreeService.h"

namespace orvane {

// One worktree as the socket's worktree lists answer it, local or on a host.
JSONValue worktreeRow(const WorktreeInfo& worktree, bool isMain, int changes, bool managed, JSONValue occupants);

} // namespace orvane
