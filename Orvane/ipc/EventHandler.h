#pragma once

// The "event" namespace: subscribing a connection to event names, and the published list.
#include "ipc/OrvaneIPCRouter.h"

#include <functional>
#include <mutex>
#include <vector>

namespace orvane {

class EventHandler {
public:
    // Server queue.
    void handleSubscribe(const JSONValue& params, std::optional<std::int64_t> requestID,
                         const IPCConnectionRef& connection);
    void handleList(std::optional<std::int64_t> requestID, const IPCConnectionRef& connection);

    static const std::vector<std::string>& publishedEvents();

    // The agents' current states as "agent.state-changed" events, one per pane with a known
    // state; taken on the main thread for a new agent-state subscriber.
    void setAgentStateSnapshotSource(std::function<std::vector<IPCEvent>()> source);

private:
    std::mutex mutex_;
    std::function<std::vector<IPCEvent>()> agentSnapshot_;
};

} // namespace orvane
