/*
 * Command-line entry points for the MCP server and the skill pages: each struct holds its parsed
 * options and arguments, and run() acts on them.
 */
#pragma once

#include "CommandOutcome.h"
#include "GlobalOptions.h"

#include <string>
#include <vector>

namespace orvane {

struct McpCommand {
    GlobalOptions globals;
    CommandResult run();
};

struct SkillsList {
    GlobalOptions globals;
    CommandResult run();
};

struct SkillsSearch {
    GlobalOptions globals;
    std::vector<std::string> query;
    CommandResult run();
};

struct SkillsGet {
    GlobalOptions globals;
    std::string id;
    CommandResult run();
};

} // namespace orvane
