/*
 * Builds the list of variables a pane's shell starts with, as name and value pairs in a fixed
 * order: the pane and storage entries, then PATH, then the optional ones, with the tab's own
 * variables between the startup command and the SSH host. Nothing is merged, so a name the tab
 * repeats appears twice in the list.
 */
#include "terminal/TerminalLaunchSpec.h"

#include "OrvaneVersion.h"
#include "foundation/OrvaneStorageIdentity.h"
#include "terminal/TerminalTabHost.h"

#include <cstdlib>

namespace orvane {

std::vector<std::pair<std::string, std::string>> TerminalLaunchSpec::orvaneEnvironment(
    const UUID& paneID, int spawnDepth, const std::optional<std::string>& startupCommand,
    const TerminalTabHost* parentTab, const std::optional<std::string>& sshHost) {
    const auto& root = OrvaneStorageIdentity::storageRoot();
    auto shims = root / "shims";
    std::vector<std::pair<std::string, std::string>> env = {
        {"ORVANE", "1"},
        {"ORVANE_VERSION", kOrvaneVersion},
        {"ORVANE_SOCKET", (root / OrvaneStorageIdentity::ipcSocketPath()).string()},
        {"ORVANE_TOKEN_FILE", (root / "auth-token").string()},
        {"ORVANE_PANE_ID", paneID.uuidString()},
        {"ORVANE_SHIM_DIR", shims.string()},
    };
    // The tools of this storage profile come first: its shims, then its own command-line tools.
    const char* path = getenv("PATH");
    // With PATH unset or empty the system folders stand in, so the result never ends in an empty
    // entry, which a shell would read as the current folder.
    env.emplace_back("PATH", shims.string() + ":" + (root / "bin").string() + ":" + (path && *path ? path : "/usr/bin:/bin"));
    // Depth 0 leaves the variable out instead of writing 0.
    if (spawnDepth > 0) env.emplace_back("ORVANE_AGENT_DEPTH", std::to_string(spawnDepth));
    if (startupCommand && !startupCommand->empty())
        env.emplace_back("ORVANE_STARTUP_COMMAND", *startupCommand);
    if (parentTab)
        for (auto& pair : parentTab->environmentVariables())
            env.push_back(pair);
    if (sshHost && !sshHost->empty()) env.emplace_back("ORVANE_SSH_HOST", *sshHost);
    return env;
}

} // namespace orvane
