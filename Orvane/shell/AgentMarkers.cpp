/*
 * Takes a fixed list of variables out of this process's environment and words a line naming those
 * it found. The names scrubEnvironment() returns are what reportLine() expects. Only children
 * started afterwards are affected, and unsetenv is not safe beside threads reading the
 * environment, so the scrub belongs early in start-up.
 */
#include "shell/AgentMarkers.h"

#include <cstdlib>

namespace orvane::AgentMarkers {

const std::vector<std::string>& table() {
    static const std::vector<std::string> names = {
        "CLAUDECODE",
        "CLAUDE_CODE_CHILD_SESSION",
        "CLAUDE_CODE_SESSION_ID",
        "CLAUDE_CODE_BRIDGE_SESSION_ID",
        "CLAUDE_CODE_ENTRYPOINT",
        "CLAUDE_CODE_EXECPATH",
        "CLAUDE_CODE_MESSAGING_SOCKET",
        "CLAUDE_CODE_MESSAGING_TOKEN",
        "CLAUDE_PID",
        "CLAUDE_EFFORT",
        "CLAUDE_PLUGIN_DATA",
        "CODEX_SESSION_ID",
        "OPENCODE_SESSION_ID",
        "MULVO_ENV",
        "MULVO_PANE_ID",
        "MULVO_PANE_RUNTIME_ID",
        "MULVO_TAB_ID",
        "MULVO_WORKSPACE_ID",
    };
    return names;
}

std::vector<std::string> scrubEnvironment() {
    std::vector<std::string> removed;
    for (const auto& name : table()) {
        // A variable that is set but empty counts as present too, since getenv returns null only
        // for an unset one.
        if (std::getenv(name.c_str())) {
            ::unsetenv(name.c_str());
            removed.push_back(name);
        }
    }
    return removed;
}

std::string reportLine(const std::vector<std::string>& removed) {
    if (removed.empty()) return {};
    std::string line = "Orvane: dropped inherited agent markers: ";
    // The separator goes before each name but the first: "CLAUDECODE, CLAUDE_PID".
    for (std::size_t i = 0; i < removed.size(); ++i)
        line += (i ? ", " : "") + removed[i];
    return line;
}

} // namespace orvane::AgentMarkers
