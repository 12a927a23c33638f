#pragma once

#include <string>
#include <vector>

namespace orvane {

// The command tree as data, read off the argument parser once, for completion scripts.
struct OptionShape {
    std::vector<std::string> names; // "--json", "-h"
    bool takesValue = false;
    std::string help;
};

struct CommandShape {
    std::string name;
    std::string abstract;
    std::vector<OptionShape> options;
    std::vector<std::string> positionals;
    std::vector<CommandShape> subcommands;
};

} // namespace orvane
