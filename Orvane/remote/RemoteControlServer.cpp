#include "remote/RemoteControlServer.h"

namespace orvane {

RemoteControlPresence& RemoteControlPresence::shared() {
    static RemoteControlPresence* presence = new RemoteControlPresence();
    return *presence;
}

RemoteControlServer& RemoteControlServer::shared() {
    static RemoteControlServer* server = new RemoteControlServer();
    return *server;
}

void RemoteControlServer::closeConnections(const std::string& id, CloseReason reason) {
    if (closer_) closer_(id, reason);
}

} // namespace orvane
