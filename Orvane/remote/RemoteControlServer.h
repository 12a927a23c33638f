#pragma once

// The phone server's live connections as the socket's device methods see them: who is
// connected, and closing a device's connections. Main thread.
#include "remote/RemoteControlConnection.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace orvane {

struct RemoteControlPresence {
    struct Entry {
        std::string name;
        int connections = 0;
    };
    static RemoteControlPresence& shared();
    // A device has an entry while at least one of its connections is live.
    std::map<std::string, Entry> entries;

    // Posted (no object) whenever a device comes or goes.
    static constexpr const char* didChange = "orvane.remoteControlPresenceDidChange";
    struct Device {
        std::string id, name;
    };
    // The connected devices, by name.
    std::vector<Device> devices() const;
    // The server's connection bookkeeping: a device is present from its first open connection
    // to the end of its last.
    void connectionOpened(const std::string& id, const std::string& name);
    void connectionClosed(const std::string& id);
};

class RemoteControlServer {
public:
    static RemoteControlServer& shared();
    enum class CloseReason { revoked, disconnected };

    // Close every live connection of the device; return at once.
    void revokeDevice(const std::string& id) { closeConnections(id, CloseReason::revoked); }
    void disconnectDevice(const std::string& id) { closeConnections(id, CloseReason::disconnected); }

    // The server's own connection closing, installed when it starts.
    void setConnectionCloser(std::function<void(const std::string& id, CloseReason reason)> closer) {
        closer_ = std::move(closer);
    }

    RemoteControlRouter& router() { return router_; }
    RemoteControlBroadcaster& broadcaster() { return broadcaster_; }
    // The live connections, in the order they opened; a copy taken under the lock.
    std::vector<RemoteConnectionRef> connections() const;
    void addConnection(const RemoteConnectionRef& connection);
    // Forgets the connection and runs its cleanup.
    void removeConnection(const RemoteConnectionRef& connection);

private:
    void closeConnections(const std::string& id, CloseReason reason);
    std::function<void(const std::string&, CloseReason)> closer_;
    RemoteControlRouter router_;
    RemoteControlBroadcaster broadcaster_;
    mutable std::mutex connectionsLock_;
    std::vector<RemoteConnectionRef> connections_;
};

} // namespace orvane
