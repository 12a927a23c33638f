#pragma once

#include "CommandOutcome.h"

namespace orvane {

// Prints the guide for agents running in a pane; works without the running workspace.
struct AgentContextCommand {
    bool hookJson = false;

    static std::string document();
    // The SessionStart hook answer that carries the guide as additional context.
    static std::string hookEnvelope();
    CommandResult run() const;
};

} // namespace orvane
