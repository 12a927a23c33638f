#pragma once

#include <string>
#include <vector>

namespace orvane {

// The command tree as data, read off the argument parser once, for completion scripts.
struct OptionSpec {
    std::vector<std::string> names; // "--json", "-h"
    bool takesValue = false;
    std::string help;
};

struct CommandSpec {
    std::string name;
    std::string abstract;
    std::vector<OptionSpec> options;
    std::vector<std::string> positionals;
    std::vector<CommandSpec> subcommands;
};

} // namespace orvane
