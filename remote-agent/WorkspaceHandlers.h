#pragma once

#include "AgentHandler.h"

namespace orvane::agent {

// Opening workspaces and their file-tree snapshots.
struct WorkspaceHandlers {
    static HandlerResult openWorkspace(HandlerContext& ctx);
    static HandlerResult buildSnapshot(HandlerContext& ctx);
    static HandlerResult getSnapshot(HandlerContext& ctx);
    static HandlerResult subscribeSnapshot(HandlerContext& ctx);
};

} // namespace orvane::agent
