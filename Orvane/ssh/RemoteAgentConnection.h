#pragma once

#include "JSONValue.h"
#include "platform/SerialQueue.h"
#include "ssh/SSHConnectionInfo.h"

#include <atomic>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace orvane {

enum class RemoteWorkspaceBootstrapPhase;

// The remote agent's JSON-RPC client: one line per message over an ssh session that runs
// the agent's proxy through the tab's control connection.
class RemoteAgentConnection : public std::enable_shared_from_this<RemoteAgentConnection> {
public:
    using Completion = std::function<void(std::expected<JSONValue, std::string>)>;

    RemoteAgentConnection();
    virtual ~RemoteAgentConnection();

    std::string workspaceID;
    std::string workspacePath;
    bool isConnected() const { return connected_.load(); }
    SerialQueue& queue() { return *queue_; }
    // Runs once when the connection ends (main queue), unless cleared first.
    std::function<void()> onDisconnected;

    // Starts the process; false when it cannot run.
    bool start(const SSHConnectionInfo& info, const std::string& remoteCommand);
    virtual void teardown();
    // Completion on the connection's queue.
    virtual void request(const std::string& method, JSONValue params, double timeoutSeconds,
                         Completion completion);
    virtual void ping(std::function<void(bool)> completion);
    // A blocking request for callers off the connection's queue.
    std::expected<JSONValue, std::string> requestSync(const std::string& method, JSONValue params,
                                                      double timeoutSeconds, double waitSeconds);

private:
    void readLoop(int fd);
    void finish();
    void failAll(const std::string& why);

    std::unique_ptr<SerialQueue> queue_;
    std::mutex lock_;
    std::map<long, Completion> pending_;
    long nextID_ = 1;
    int toAgent_ = -1;
    int pid_ = -1;
    std::atomic<bool> connected_{false};
    std::atomic<bool> finished_{false};
    std::thread reader_;
};

struct RemoteAgentError {
    enum class Kind { unsupportedArchitecture, notInstalled, failed };
    Kind kind = Kind::failed;
    std::string text; // the architecture, or the description
    std::string localizedDescription() const;
};

// Prepares the remote agent for a project on the host, through the control socket.
class RemoteAgentBootstrap {
public:
    enum class Mode { full, reconnectOnly };
    RemoteAgentBootstrap(SSHConnectionInfo info, std::string projectPath);
    virtual ~RemoteAgentBootstrap() = default;

    // Phases and completion arrive on the main queue.
    virtual void
    connect(Mode mode, std::function<void(RemoteWorkspaceBootstrapPhase)> onPhase,
            std::function<void(std::expected<std::shared_ptr<RemoteAgentConnection>, RemoteAgentError>)>
                completion);

    // The agent program on the host ("ORVANE_REMOTE_AGENT" overrides the default name).
    static std::string agentProgram();
    // Hosts the agent is built for.
    static bool isSupportedArchitecture(const std::string& machine);

    // Replaces the bootstrap for every tab (tests of other parts, the phone mirror).
    using Maker =
        std::function<std::shared_ptr<RemoteAgentBootstrap>(const SSHConnectionInfo&, const std::string&)>;
    static Maker& maker();
    static std::shared_ptr<RemoteAgentBootstrap> make(const SSHConnectionInfo& info, const std::string& path);

protected:
    SSHConnectionInfo info_;
    std::string projectPath_;
};

} // namespace orvane
