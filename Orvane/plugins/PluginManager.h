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
    static std::filesystem::path pluginsFolder();

private:
    PluginRegistry registry_;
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
