#pragma once

#include "AgentHandler.h"

#include <string_view>

namespace orvane::agent {

// Listing, adding, removing and pruning a workspace repository's worktrees. New and
// removed worktrees must lie strictly below the folder the client names.
struct GitWorktreeHandlers {
    static HandlerResult list(HandlerContext& ctx);
    static HandlerResult add(HandlerContext& ctx);
    static HandlerResult remove(HandlerContext& ctx);
    static HandlerResult prune(HandlerContext& ctx);

    // "git worktree list --porcelain" as entries in git's order; null when there are none.
    static WireValue parseWorktreeList(std::string_view output);
    static bool isRefusedBranchName(std::string_view name);
};

} // namespace orvane::agent
