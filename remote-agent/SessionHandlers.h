#pragma once

#include "AgentHandler.h"

namespace orvane::agent {

// The handshake and the connection-level methods.
struct SessionHandlers {
    static HandlerResult hello(HandlerContext& ctx);
    static HandlerResult ping(HandlerContext& ctx);
    static HandlerResult shutdown(HandlerContext& ctx);
};

} // namespace orvane::agent
