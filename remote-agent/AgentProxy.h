#pragma once

#include <chrono>
#include <expected>
#include <string>

namespace orvane::agent {

// The "proxy" command: makes sure the project's daemon runs, then copies bytes between
// its own standard streams (an ssh session's) and the daemon's socket.
class AgentProxy {
public:
    static int run(const std::string& projectPath);

    static bool isDaemonAlive(const std::string& socketPath, const std::string& projectPath);
    static std::expected<void, std::string> startDaemon(const std::string& projectPath);
    static std::expected<void, std::string> waitForSocket(const std::string& socketPath,
                                                          std::chrono::milliseconds limit);
    // A connected socket, or the failure's text.
    static std::expected<int, std::string> connectSocket(const std::string& socketPath,
                                                         std::chrono::milliseconds limit);
};

} // namespace orvane::agent
