#pragma once

// The phone server's routing as its method handlers see it: one connection's state, the table of
// methods, and the event broadcaster. The transport behind a connection is whatever sends its
// frames (the local socket until the phone channel exists). Main thread.
#include "JSONValue.h"
#include "OrvaneUUID.h"

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane {

// An error answer of a phone method: an HTTP-like code and a short snake-case word.
struct RemoteError {
    int code = 500;
    std::string message;
    bool operator==(const RemoteError&) const = default;
};

namespace RemoteEventKind {
inline constexpr const char* terminalOutput = "terminal.output";
inline constexpr const char* paneRemoteWriteFlash = "pane.remoteWriteFlash";
inline constexpr const char* paneGridReleased = "pane.gridReleased";
inline constexpr const char* aiNotification = "ai.notification";
} // namespace RemoteEventKind

// An event message: its kind and its payload.
struct RemoteEvent {
    std::string kind;
    JSONValue payload;
};

class RemoteControlConnection : public std::enable_shared_from_this<RemoteControlConnection> {
public:
    using Sender = std::function<void(const RemoteEvent&)>;
    RemoteControlConnection(std::optional<std::string> deviceId, Sender sender)
        : deviceId(std::move(deviceId)), sender_(std::move(sender)) {}

    const UUID id = UUID::random();
    std::optional<std::string> deviceId;
    std::set<UUID> subscribedPaneIds;
    std::map<UUID, UUID> observerTokens;

    void sendEnvelope(const RemoteEvent& event) {
        if (sender_) sender_(event);
    }
    // Run once when the connection closes: its observers leave their panes and its grids are
    // handed on or given back.
    void cleanup();

private:
    Sender sender_;
    bool cleanedUp_ = false;
};
using RemoteConnectionRef = std::shared_ptr<RemoteControlConnection>;

class RemoteControlBroadcaster {
public:
    void addEvents(const std::set<std::string>& kinds, const RemoteConnectionRef& connection);
    // To every live connection subscribed to the event's kind.
    void broadcast(const RemoteEvent& event);
    void send(const RemoteEvent& event, const RemoteConnectionRef& connection);

private:
    struct Subscriber {
        std::weak_ptr<RemoteControlConnection> connection;
        std::set<std::string> kinds;
    };
    std::map<UUID, Subscriber> subscribers_;
};

class RemoteControlRouter {
public:
    using Result = std::expected<JSONValue, RemoteError>;
    using Reply = std::function<void(Result)>;
    // Each handler answers exactly once through reply, possibly later, on the main thread.
    using Handler = std::function<void(const std::optional<JSONValue>& params,
                                       const RemoteConnectionRef& connection, Reply reply)>;

    void add(const std::string& method, Handler handler);
    bool has(const std::string& method) const;
    // Unknown methods answer 404 "method_not_found".
    void dispatch(const std::string& method, const std::optional<JSONValue>& params,
                  const RemoteConnectionRef& connection, Reply reply) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Handler> handlers_;
};

} // namespace orvane
