/*
 * Counts open connections per device for presence, and separately keeps the server's list of
 * connection objects. The two are updated by separate calls, and closing a device's connections is
 * delegated to the installed closer.
 */
#include "remote/RemoteControlServer.h"

#include "platform/OrvaneNotificationCenter.h"

#include <algorithm>

namespace orvane {

RemoteControlPresence& RemoteControlPresence::shared() {
    static RemoteControlPresence* presence = new RemoteControlPresence();
    return *presence;
}

std::vector<RemoteControlPresence::Device> RemoteControlPresence::devices() const {
    std::vector<Device> out;
    for (const auto& [id, entry] : entries)
        out.push_back({id, entry.name});
    // The map yields ids in order, so devices sharing a name stay sorted by id.
    std::ranges::stable_sort(out, [](const Device& a, const Device& b) { return a.name < b.name; });
    return out;
}

void RemoteControlPresence::connectionOpened(const std::string& id, const std::string& name) {
    auto& entry = entries[id];
    // A new id starts at zero connections, so only the first opening posts; a second one just
    // raises the count to 2.
    bool arrived = entry.connections == 0;
    entry.name = name;
    ++entry.connections;
    if (arrived) OrvaneNotificationCenter::shared().post(didChange);
}

void RemoteControlPresence::connectionClosed(const std::string& id) {
    auto it = entries.find(id);
    if (it == entries.end()) return;
    // With two open, the first close leaves 1 and returns; the second reaches 0 and removes the
    // entry before posting.
    if (--it->second.connections > 0) return;
    entries.erase(it);
    OrvaneNotificationCenter::shared().post(didChange);
}

RemoteControlServer& RemoteControlServer::shared() {
    static RemoteControlServer* server = new RemoteControlServer();
    return *server;
}

std::vector<RemoteConnectionRef> RemoteControlServer::connections() const {
    std::lock_guard lock(connectionsLock_);
    return connections_;
}

void RemoteControlServer::addConnection(const RemoteConnectionRef& connection) {
    std::lock_guard lock(connectionsLock_);
    connections_.push_back(connection);
}

void RemoteControlServer::removeConnection(const RemoteConnectionRef& connection) {
    {
        // The lock ends with this block, so cleanup can lead back to connections() without
        // deadlocking.
        std::lock_guard lock(connectionsLock_);
        std::erase(connections_, connection);
    }
    connection->cleanup();
}

void RemoteControlServer::closeConnections(const std::string& id, CloseReason reason) {
    // Does nothing until a closer has been installed.
    if (closer_) closer_(id, reason);
}

} // namespace orvane
