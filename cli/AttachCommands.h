#pragma once

#include "CommandOutcome.h"
#include "GlobalOptions.h"

#include <string>
#include <vector>

namespace orvane {

// The caller's identity from the environment, so the application acts on the caller's tab.
namespace AttachCaller {
JSONValue params(JSONValue params);
}

struct AttachCommand {
    GlobalOptions globals;
    std::vector<std::string> paths;
    std::string name;
    CommandResult list();
    CommandResult add();
    CommandResult remove();
    CommandResult clear();
    CommandResult open();
};

// A byte count in decimal units, as file sizes are shown: "512 bytes", "12 KB", "1.4 MB".
std::string fileSize(std::int64_t bytes);

} // namespace orvane
