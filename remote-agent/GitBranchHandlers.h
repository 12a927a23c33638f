#pragma once

#include "AgentHandler.h"

namespace orvane::agent {

// Changing a workspace's git state: branches, commits and pushes.
struct GitBranchHandlers {
    static HandlerResult branchList(HandlerContext& ctx);
    static HandlerResult branchCreate(HandlerContext& ctx);
    static HandlerResult branchSwitch(HandlerContext& ctx);
    static HandlerResult branchCheckoutRemote(HandlerContext& ctx);
    static HandlerResult commit(HandlerContext& ctx);
    static HandlerResult push(HandlerContext& ctx);
};

} // namespace orvane::agent
