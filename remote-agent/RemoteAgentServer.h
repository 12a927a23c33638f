#pragma once

#include "AgentHandler.h"
#include "SearchRegistry.h"
#include "WorkspaceRegistry.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace orvane::agent {

// The daemon's shared state and its dispatcher: every connection's requests come here.
class RemoteAgentServer {
public:
    struct Options {
        std::chrono::milliseconds watchInterval{std::chrono::seconds(10)};
    };

    struct ConnectionHooks {
        std::function<void()> onActivity; // a non-empty request line arrived
        std::function<void()> onShutdown; // "shutdown" was answered
        std::function<void(const std::string&)> log;
    };

    RemoteAgentServer() : RemoteAgentServer(Options{}) {}
    explicit RemoteAgentServer(Options options) : options_(options) {}
    // Waits for answers still being worked out in the background.
    ~RemoteAgentServer();

    // Reads request lines until the connection ends; answers each in turn. A search is
    // answered from its own thread so the connection's other requests go on meanwhile.
    void serveConnection(const std::shared_ptr<AgentConnection>& connection, const ConnectionHooks& hooks);

    // One request's answer; none when the answer is written later (a running search).
    std::optional<remote::RPCResponse> dispatch(const remote::RPCRequest& request,
                                                const std::shared_ptr<AgentConnection>& connection);

    WorkspaceRegistry& workspaces() { return workspaces_; }
    SearchRegistry& searches() { return searches_; }
    const Options& options() const { return options_; }

    // Work that answers later (a search); the server outlives it.
    void runInBackground(std::function<void()> work);

private:
    Options options_;
    WorkspaceRegistry workspaces_;
    SearchRegistry searches_;

    std::mutex backgroundMu_;
    std::condition_variable backgroundDone_;
    int backgroundRunning_ = 0;
};

} // namespace orvane::agent
