#pragma once

// Puts in place, once per launch and in the background, everything through which coding agents
// report to the application: copies of the command-line tool and the hook forwarder, the agent
// wrappers, the hook scripts, the agents' hook and MCP entries, and the shell integration.
#include "JSONValue.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// Entered while the agents' hooks are being installed at launch; terminals wait on it briefly.
class InstallationGate {
public:
    void enter() {
        std::lock_guard l(lock_);
        ++count_;
    }
    void leave() {
        {
            std::lock_guard l(lock_);
            if (count_ > 0) --count_;
        }
        open_.notify_all();
    }
    // True when the gate opened within the time.
    bool wait(double seconds) {
        std::unique_lock l(lock_);
        return open_.wait_for(l, std::chrono::duration<double>(seconds), [&] { return count_ == 0; });
    }

private:
    std::mutex lock_;
    std::condition_variable open_;
    int count_ = 0;
};

namespace AIHookInstaller {

// Where one run writes. The application's own run takes them from its storage identity.
struct Context {
    std::filesystem::path root;          // the storage root
    std::filesystem::path home;          // the user's home folder
    std::filesystem::path executableDir; // the folder of the application's programs
    std::filesystem::path socketPath;
    std::filesystem::path tokenPath;
    std::filesystem::path applicationPath; // the application's executable; the shim retires without it
    // MCP entries in the agents' own files are written only by the installed copy.
    bool touchesAgentMcpFiles = false;
    bool mcpEnabled = true;

    std::filesystem::path binDir() const { return root / "bin"; }
    std::filesystem::path shimsDir() const { return root / "shims"; }
    std::filesystem::path hooksDir() const { return root / "hooks"; }
    std::filesystem::path cli() const { return binDir() / "orvane"; }
    static Context ofApplication();
};

inline constexpr const char* codexHookMarker = "# orvane-notify-hook";
inline constexpr const char* codexMcpMarker = "# orvane-mcp";

InstallationGate& installationGate();
// Schedules the application's run on a background thread, once per process.
void installOnce();
// What failed in the last run, as sentences for the user; empty when all went well.
std::vector<std::string> lastFailures();

// The run. Never throws; each failure is a console line and an entry of the result.
std::vector<std::string> performInstallation(const Context& context);
// The MCP entries alone, again, with the switch's current value.
std::vector<std::string> syncMcpServerEntries(const Context& context);

// A path as one single-quoted shell word.
std::string shellQuoted(const std::string& text);

// Script texts.
std::string claudeShim(const Context& c);
std::string copilotShim(const Context& c);
std::string claudeNotifyHookScript(const Context& c);
std::string claudeSessionContextScript(const Context& c);
std::string claudeChromeReadyScript(const Context& c);
std::string codexNotifyHookScript(const Context& c);
std::string agyNotifyHookScript(const Context& c);
std::string copilotNotifyHookScript(const Context& c);
std::string claudeMulvoNotifyScript(const Context& c);
std::string tmuxSetenvScript();
std::string openCodePluginSource(const Context& c);
std::string zshIntegrationScript();
std::string bashIntegrationScript();

// The agents' own files, edited in place; each returns its failures.
std::vector<std::string> installCodexHooks(const Context& c);
std::vector<std::string> installAgyHooks(const Context& c);
std::vector<std::string> installCodexMcpServer(const Context& c, bool registering);
std::vector<std::string> mergeMcpServerEntry(const Context& c, bool registering,
                                             const std::filesystem::path& installedMarker,
                                             const std::filesystem::path& configURL, const JSONValue& entry,
                                             const std::string& containerKey, const std::string& label);
std::vector<std::string> installShellIntegration(const Context& c);

// The Codex configuration with our block taken out and, when registering, put back at the end;
// none when the user has an "[mcp_servers.orvane]" table of their own.
std::optional<std::string> codexConfigWithBlock(const std::string& text, const std::string& cli, bool registering);
// A start-up file with our two-line block, or none when it needs no change.
std::optional<std::string> rcWithBlock(const std::string& text, const std::string& scriptName);

} // namespace AIHookInstaller

} // namespace orvane
