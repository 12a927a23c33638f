#pragma once

#include "JSONValue.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// The run-time registry of what plug-ins contribute; only commands are kept so far.
struct PluginRegistry {
    struct RegisteredCommand {
        std::string id, pluginID, pluginName, title;
    };
    std::vector<RegisteredCommand> commands;
    // The folder of the active tab, as the main window last told it; empty for none.
    std::string currentProjectRoot;
};

// What the plug-in APIs (workspace, tabs, terminal) show of the window the user works in,
// kept as the main window reports it, for every plug-in that reads it.
struct PluginWorkspaceState {
    std::string openedProjectRoot, openedProjectName;
    JSONValue activeTab;                // "id", "name", "kind", "isSSH", "sshHost"
    JSONValue tabs = JSONValue::array(); // "id", "name", "kind", "isSSH" per tab, in window order
    bool isSSH = false;
    std::string sshHost, sshUser;
    bool isTmux = false;
    std::string tmuxSession;
};

// The plug-in manager at its least: no plug-in runs yet, so discovery only records the
// safe-mode decision and command execution reports the id as unknown.
class PluginManager {
public:
    static PluginManager& shared();
    void discoverPlugins();
    void refreshPlugins();
    void executeCommand(const std::string& id, const std::map<std::string, std::string>& args);
    PluginRegistry& registry() { return registry_; }

    // The window's workspace notices.
    void notifyProjectOpened(const std::string& rootPath, const std::string& name);
    void notifyTabChanged(const JSONValue& info, const JSONValue& list);
    void notifySSHChanged(bool isSSH, const std::string& host, const std::string& user);
    void notifyTmuxChanged(bool isTmux, const std::string& session);
    const PluginWorkspaceState& workspaceState() const { return workspace_; }
    static std::filesystem::path pluginsFolder();

private:
    PluginRegistry registry_;
    PluginWorkspaceState workspace_;
};

enum class SafeModeReason { shiftHeld, argument, environment, lastStartUnfinished };

// Whether this process starts without plug-ins, decided once.
class PluginSafeMode {
public:
    static std::optional<SafeModeReason> reason();
    // The decision from its inputs, in priority order (argument, environment, Shift, marker).
    static std::optional<SafeModeReason> decide(const std::vector<std::string>& args, const char* envValue,
                                                bool onlyShiftHeld, bool markerExists);
    static std::string sentence(SafeModeReason reason);
    // Decides, then writes the empty "startup-in-progress" marker (creating the storage root).
    static void markStartupBegan(const std::vector<std::string>& args, bool onlyShiftHeld);
    static void markStartupFinished();
    static std::filesystem::path markerPath();
};

} // namespace orvane
