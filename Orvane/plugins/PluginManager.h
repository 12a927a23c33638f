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
    std::string gitBranch;
    bool isGitRepo = false;
    int gitStaged = 0, gitModified = 0, gitUntracked = 0;
    std::string activeFile, editorMode;
};

struct PluginCommandContribution {
    std::string id, title;
};

struct PluginManifest {
    std::string name, version;
    std::optional<std::string> description;
    std::vector<PluginCommandContribution> commands;
};

// The plug-in manager at its least: it finds the installed plug-ins (a folder with a
// "manifest.json" under pluginsFolder()) and keeps which ones the user switched off, but no
// plug-in runs: an enabled one records why it could not start, and command execution reports
// the id as unknown.
class PluginManager {
public:
    struct PluginInfo {
        std::string id;
        PluginManifest manifest;
        std::filesystem::path bundleURL;
        bool isEnabled = true;
        std::optional<std::string> loadError;
    };

    static PluginManager& shared();
    void discoverPlugins();
    void refreshPlugins();
    // In folder-name order; empty in safe mode.
    const std::vector<PluginInfo>& plugins() const { return plugins_; }
    // Whether the plug-in runs (has a context); never, while no runtime is built in.
    bool isActive(const std::string&) const { return false; }
    // Store the choice, mark the entry and (for enable) try to start it.
    void enablePlugin(const std::string& id);
    void disablePlugin(const std::string& id);
    void activatePlugin(const std::string& id);
    // Where the switched-off plug-ins are kept.
    static std::filesystem::path statePath();
    void executeCommand(const std::string& id, const std::map<std::string, std::string>& args);
    PluginRegistry& registry() { return registry_; }

    // The window's workspace notices.
    void notifyProjectOpened(const std::string& rootPath, const std::string& name);
    void notifyTabChanged(const JSONValue& info, const JSONValue& list);
    void notifySSHChanged(bool isSSH, const std::string& host, const std::string& user);
    void notifyTmuxChanged(bool isTmux, const std::string& session);
    void notifyGitChanged(const std::string& branch, bool isRepo, int staged, int modified, int untracked);
    void notifyEditorChanged(const std::string& activeFile, const std::string& mode);
    const PluginWorkspaceState& workspaceState() const { return workspace_; }
    static std::filesystem::path pluginsFolder();

private:
    void saveState() const;
    std::vector<PluginInfo> plugins_;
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
