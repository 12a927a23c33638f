/*
 * Picks one of three commands from the first argument and turns its outcome into the exit status.
 * version answers at once and needs no project, while proxy and daemon require one and leave
 * through finish with the status their run returned.
 */
#include "AgentDaemon.h"
#include "AgentProxy.h"
#include "RemoteAgentProtocol.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// The first "--project" that has a value behind it; empty when there is none.
std::string projectArgument(int argc, char** argv) {
    // Starts behind the command and stops one short of the end, so a trailing "--project" without
    // a value is ignored.
    for (int i = 2; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--project") == 0) return argv[i + 1];
    return {};
}

// Worker threads may still be running: leave without running static destructors.
[[noreturn]] void finish(int status) {
    // _exit does not flush stdio buffers, so output still waiting in them would be lost without
    // this.
    std::fflush(nullptr);
    ::_exit(status);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "Usage: orvane-remote-agent <version|proxy|daemon> [flags]\n");
        return 1;
    }
    std::string command = argv[1];
    if (command == "version") {
        std::printf("orvane-remote-agent %s (protocol %d)\n", orvane::remote::kAgentVersion,
                    orvane::remote::kProtocolVersion);
        return 0;
    }
    if (command != "proxy" && command != "daemon") {
        std::fprintf(stderr, "Unknown command: %s\n", command.c_str());
        return 1;
    }
    std::string project = projectArgument(argc, argv);
    if (project.empty()) {
        std::fprintf(stderr, "error: --project is required\n");
        return 1;
    }
    if (command == "proxy") finish(orvane::agent::AgentProxy::run(project));
    finish(orvane::agent::AgentDaemon::run(project));
}
