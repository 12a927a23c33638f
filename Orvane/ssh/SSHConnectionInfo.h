#pragma once

#include "OrvaneUUID.h"

#include <optional>
#include <string>

namespace orvane {

// One SSH destination as a tab uses it; the control socket is the shared master's.
struct SSHConnectionInfo {
    std::optional<UUID> bookmarkID;
    std::string host;
    std::optional<std::string> user;
    std::optional<int> port;
    std::optional<std::string> remoteDirectory;
    std::string controlSocketPath;
    std::optional<std::string> identityFile;
    std::optional<std::string> jumpHost;
    // Extra client configuration file ("-F"); tests and private set-ups use their own.
    std::optional<std::string> configFile;

    bool operator==(const SSHConnectionInfo&) const = default;
};

} // namespace orvane
