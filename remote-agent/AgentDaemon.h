#pragma once

#include <chrono>
#include <string>

namespace orvane::agent {

// The per-project background daemon: one per project path, found by its run files,
// serving every proxy that connects, gone ten minutes after its last connection.
class AgentDaemon {
public:
    static constexpr std::chrono::seconds kIdleTimeout{600};

    // Runs until shutdown, idle exit or a signal; returns the process's exit status.
    static int run(const std::string& projectPath);
};

} // namespace orvane::agent
