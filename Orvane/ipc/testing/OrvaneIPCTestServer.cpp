// A small host for the socket server, for end-to-end tests of its clients while no
// application window exists. It serves the storage root that the command-line tool finds
// from HOME / ORVANE_PROFILE (socket, token and configuration file alike), prints
// "ready <socket path>" once listening, and reads commands from standard input:
//   post <notification name> [user info JSON]   posts an application notification (the event
//                                               bus turns it into a socket event)
//   emit <event name> [params JSON]             broadcasts a socket event directly
//   quit                                        stops (so do end of input and SIGTERM)
#include "ipc/ConfigHandler.h"
#include "ipc/SocketEventOutlet.h"
#include "ipc/OrvaneIPCRouter.h"
#include "ipc/OrvaneIPCServer.h"

#include "OrvaneStoragePaths.h"
#include "foundation/OrvaneConfigFile.h"
#include "foundation/OrvaneEventBus.h"
#include "platform/OrvaneNotificationCenter.h"
#include "platform/OrvaneUserDefaults.h"

#include "ipc/testing/ProfileServer.h"
#include "ipc/testing/StdinLines.h"

#include <cstdio>
#include <glib-unix.h>
#include <glib.h>
#include <iostream>
#include <signal.h>
#include <string>

using namespace orvane;

namespace {

GMainLoop* loop = nullptr;

void handleLine(const std::string& line) {
    auto space = line.find(' ');
    std::string command = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    auto restSpace = rest.find(' ');
    std::string name = rest.substr(0, restSpace);
    std::optional<JSONValue> json;
    if (restSpace != std::string::npos) json = parseJSON(rest.substr(restSpace + 1));

    if (command == "post" && !name.empty()) {
        OrvaneNotificationCenter::shared().post(name, {},
                                                json && json->is_object() ? *json : JSONValue::object());
        std::printf("posted %s\n", name.c_str());
    } else if (command == "emit" && !name.empty()) {
        IPCEvent event;
        event.method = name;
        if (json && json->is_object()) event.params = *json;
        OrvaneIPCServer::shared().broadcast(event);
        std::printf("emitted %s\n", name.c_str());
    } else if (command == "quit") {
        g_main_loop_quit(loop);
    } else if (!command.empty()) {
        std::printf("unknown %s\n", command.c_str());
    }
    std::fflush(stdout);
}

} // namespace

int main() {
    ::signal(SIGPIPE, SIG_IGN);
    loop = g_main_loop_new(nullptr, FALSE);

    auto* configFile = testing::startProfileServer();
    if (!configFile) return 1;
    auto& server = OrvaneIPCServer::shared();
    // Application notifications reach subscribers as the application publishes them.
    OrvaneEventBus::shared().startObserving(socketEventOutlet(server));
    std::printf("ready %s\n", server.socketPath().c_str());
    std::fflush(stdout);

    testing::StdinLines{loop, handleLine}.run();
    server.stop();
    configFile->synchronize();
    g_main_loop_unref(loop);
    return 0;
}
