#pragma once

#include "CommandOutcome.h"

#include <optional>

namespace orvane {

// "orvane ssh bookmarks|connect|disconnect|status": the application's shared SSH connections.
struct SSHCommand {
    GlobalOptions globals;
    std::string action;
    std::string host;
    std::string user;
    std::optional<int> port;
    std::string connectionKey;
    CommandResult run() const;
};

} // namespace orvane
