/*
 * Implements closing a connection, delivering events to subscribers, and routing method calls to
 * handlers. The broadcaster holds connections weakly, so a subscription does not keep one alive.
 */
#include "remote/RemoteControlConnection.h"

#include "terminal/TerminalIOHandler.h"

namespace orvane {

void RemoteControlConnection::cleanup() {
    if (cleanedUp_) return;
    // Set before calling out, so a repeated or nested call returns at once.
    cleanedUp_ = true;
    TerminalIOHandler::shared().connectionClosed(*this);
    subscribedPaneIds.clear();
    observerTokens.clear();
}

void RemoteControlBroadcaster::addEvents(const std::set<std::string>& kinds,
                                         const RemoteConnectionRef& connection) {
    // Subscribing again adds to the connection's kinds and drops none.
    auto& entry = subscribers_[connection->id];
    entry.connection = connection;
    entry.kinds.insert(kinds.begin(), kinds.end());
}

void RemoteControlBroadcaster::broadcast(const RemoteEvent& event) {
    for (auto it = subscribers_.begin(); it != subscribers_.end();) {
        auto connection = it->second.connection.lock();
        if (!connection) {
            // Closed connections are pruned here, during a broadcast; erase returns the next
            // iterator, so this path must skip the increment.
            it = subscribers_.erase(it);
            continue;
        }
        if (it->second.kinds.count(event.kind)) connection->sendEnvelope(event);
        ++it;
    }
}

void RemoteControlBroadcaster::send(const RemoteEvent& event, const RemoteConnectionRef& connection) {
    if (connection) connection->sendEnvelope(event);
}

void RemoteControlRouter::add(const std::string& method, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[method] = std::move(handler);
}

bool RemoteControlRouter::has(const std::string& method) const {
    std::lock_guard lock(mutex_);
    return handlers_.count(method) > 0;
}

void RemoteControlRouter::dispatch(const std::string& method, const std::optional<JSONValue>& params,
                                   const RemoteConnectionRef& connection, Reply reply) const {
    // The handler is copied under the lock and called after its release, so it can call add or has
    // without deadlocking on the non-recursive mutex.
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        auto it = handlers_.find(method);
        if (it != handlers_.end()) handler = it->second;
    }
    if (!handler) return reply(std::unexpected(RemoteError{404, "method_not_found"}));
    handler(params, connection, std::move(reply));
}

} // namespace orvane
