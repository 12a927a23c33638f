#pragma once

#include "OrvaneStoragePaths.h"
#include "foundation/OrvaneConfigFile.h"
#include "ipc/ConfigHandler.h"
#include "ipc/OrvaneIPCServer.h"
#include "platform/OrvaneUserDefaults.h"

#include <cstdio>
#include <memory>

namespace orvane::testing {

// Starts the socket server on the storage root of the environment's profile, the one the
// command-line tool derives, with the configuration methods on a file beside the socket (the
// application's own store follows its build's profile, which for a build tree is another one).
// Answers the configuration file, never destroyed because a late request may still reach it,
// or null when the server does not listen.
inline OrvaneConfigFile* startProfileServer() {
    auto profile = OrvaneStoragePaths::profileFromEnvironment();
    const auto root = OrvaneStoragePaths::storageRoot(profile);
    auto& server = OrvaneIPCServer::shared();
    server.setStoragePaths(root, OrvaneStoragePaths::socketPath(profile));
    server.start();
    if (!server.isListening()) {
        std::fprintf(stderr, "not listening on %s\n", server.socketPath().c_str());
        return nullptr;
    }
    auto* configFile = new OrvaneConfigFile(root / "config.json", OrvaneUserDefaults::standard());
    server.router().setHandler("config", std::make_shared<ConfigHandler>(
                                             [configFile]() -> OrvaneConfigFile& { return *configFile; }));
    return configFile;
}

} // namespace orvane::testing
