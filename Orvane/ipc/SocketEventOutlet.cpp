/*
 * Builds the event bus's callbacks; two of them keep a reference to the server, so it must outlive
 * every use of the outlet.
 */
#include "ipc/SocketEventOutlet.h"

#include "ipc/OrvaneIPCServer.h"
#include "shell/OrvaneWindowLifecycle.h"

namespace orvane {

OrvaneEventBus::Outlet socketEventOutlet(OrvaneIPCServer& server) {
    return {
        .broadcast = [&server](const IPCEvent& event) { server.broadcast(event); },
        .windowOfTab = [&server](const UUID& tab) { return server.windowID(tab); },
        .keyWindow = [] { return OrvaneWindowLifecycle::keyWindowID(); },
    };
}

} // namespace orvane
