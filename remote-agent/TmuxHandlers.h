#pragma once

#include "AgentHandler.h"

#include <string_view>
#include <vector>

namespace orvane::agent {

// The host's tmux sessions, through the tmux program on PATH and the user's default server.
struct TmuxHandlers {
    static HandlerResult listSessions(HandlerContext& ctx);
    static HandlerResult createSession(HandlerContext& ctx);
    static HandlerResult killSession(HandlerContext& ctx);
    static HandlerResult sessionInfo(HandlerContext& ctx);
    static HandlerResult configure(HandlerContext& ctx);

    static const std::vector<std::string_view>& setupCommands();
    static void applyTmuxConfig();
    static bool isRefusedSessionName(std::string_view name);
};

} // namespace orvane::agent
