// A small host for the socket server, for end-to-end tests of its clients while no
// application window exists. It serves the storage root of HOME / ORVANE_PROFILE, prints
// "ready <socket path>" once listening, and reads commands from standard input:
//   post <notification name> [user info JSON]   posts an application notification (the event
//                                               bus turns it into a socket event)
//   emit <event name> [params JSON]             broadcasts a socket event directly
//   quit                                        stops (so do end of input and SIGTERM)
#include "ipc/OrvaneIPCServer.h"

#include "OrvaneStoragePaths.h"
#include "foundation/OrvaneEventBus.h"
#include "platform/OrvaneNotificationCenter.h"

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

gboolean onInput(GIOChannel* channel, GIOCondition condition, gpointer) {
    if (condition & G_IO_IN) {
        gchar* text = nullptr;
        gsize length = 0;
        GIOStatus status = g_io_channel_read_line(channel, &text, &length, nullptr, nullptr);
        if (status == G_IO_STATUS_NORMAL && text) {
            std::string line(text, length);
            g_free(text);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            handleLine(line);
            return G_SOURCE_CONTINUE;
        }
        g_free(text);
        if (status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
    }
    g_main_loop_quit(loop); // end of input
    return G_SOURCE_REMOVE;
}

gboolean onTerminate(gpointer) {
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
}

} // namespace

int main() {
    ::signal(SIGPIPE, SIG_IGN);
    loop = g_main_loop_new(nullptr, FALSE);

    auto profile = OrvaneStoragePaths::profileFromEnvironment();
    auto& server = OrvaneIPCServer::shared();
    server.setStoragePaths(OrvaneStoragePaths::storageRoot(profile), OrvaneStoragePaths::socketPath(profile));
    server.start();
    if (!server.isListening()) {
        std::fprintf(stderr, "not listening on %s\n", server.socketPath().c_str());
        return 1;
    }
    // Application notifications reach subscribers as the application publishes them.
    OrvaneEventBus::shared().startObserving();
    std::printf("ready %s\n", server.socketPath().c_str());
    std::fflush(stdout);

    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), onInput, nullptr);
    g_unix_signal_add(SIGTERM, onTerminate, nullptr);
    g_unix_signal_add(SIGINT, onTerminate, nullptr);

    g_main_loop_run(loop);
    server.stop();
    g_io_channel_unref(input);
    g_main_loop_unref(loop);
    return 0;
}
