#pragma once

// The "ai" namespace of the socket: the hook events that agents' hooks send through the hook
// forwarder. Each finds its pane, moves the pane's agent state and, for notifications, raises
// attention: the unread mark, the sound, the toast and a desktop notification at most every 2 s.
#include "agents/AgentActivityState.h"
#include "ipc/OrvaneIPCRouter.h"

#include "OrvaneUUID.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

class GhosttySession;

class AINotificationHandler : public OrvaneIPCNamespaceHandler,
                              public std::enable_shared_from_this<AINotificationHandler> {
public:
    using Clock = std::chrono::steady_clock;

    void handle(const std::string& action, const JSONValue& params, std::optional<std::int64_t> requestID,
                const IPCConnectionRef& connection) override;
    void handleNotification(const JSONValue& params, std::optional<std::int64_t> requestID,
                            const IPCConnectionRef& connection);
    void handleActivity(const JSONValue& params, std::optional<std::int64_t> requestID,
                        const IPCConnectionRef& connection);

    // The hook event's transition of the session's hook state and background-task count.
    static void moveAgentState(GhosttySession& session, const std::string& event,
                               const std::optional<std::string>& notificationType,
                               std::optional<std::int64_t> backgroundTasks);
    // The desktop notification of a hook: the source (or "AI Agent"), " — " and the tab name.
    static void postNativeNotification(const std::string& message, const std::string& source,
                                       const UUID& sessionID, const std::string& tabName);
    static std::string capitalisedWords(const std::string& text);

    std::map<UUID, Clock::time_point> lastNotificationDates;
    double debounceInterval = 2.0;
    std::size_t maxDebounceEntries = 50;

    struct Params;

private:
    void resolveAndApply(const Params& p, bool notification, std::optional<std::int64_t> requestID,
                         const IPCConnectionRef& connection);
};

} // namespace orvane
