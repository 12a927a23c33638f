#pragma once

// One client of the local socket. The server's table is its only long-lived owner; handlers
// keep it alive only until they have answered. Reading, authentication and the subscription
// set live on the server's queue; send() may be called from any thread.
#include "ipc/OrvaneIPCProtocol.h"

#include "OrvaneUUID.h"

#include <atomic>
#include <memory>
#include <set>
#include <string>

namespace orvane {

class OrvaneIPCConnection : public std::enable_shared_from_this<OrvaneIPCConnection> {
public:
    struct Impl;
    explicit OrvaneIPCConnection(std::unique_ptr<Impl> impl);
    ~OrvaneIPCConnection();

    const UUID& id() const { return id_; }

    // Frames the response and writes it whole; a response that cannot be framed is dropped.
    void send(const IPCResponse& response);
    void sendEvent(const IPCEvent& event);
    // Closes at once, dropping unsent frames.
    void close();

    bool isAuthenticated() const { return authenticated_.load(); }
    // Server queue only.
    std::set<std::string>& eventSubscriptions() { return eventSubscriptions_; }
    bool matchesAnySubscription(const std::string& eventName) const;

    Impl& impl() { return *impl_; }

private:
    friend struct Impl;
    UUID id_ = UUID::random();
    std::atomic<bool> authenticated_{false};
    std::set<std::string> eventSubscriptions_;
    std::unique_ptr<Impl> impl_;
};

// "*" matches all; "a.*" matches names that begin with "a."; any other pattern matches itself.
bool eventPatternMatches(const std::string& pattern, const std::string& eventName);

} // namespace orvane
