#include "plugins/PluginManager.h"

#include "OrvaneStoragePaths.h"
#include "platform/OrvaneLog.h"
#include "shell/ShellSettings.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace orvane {
namespace {
std::optional<SafeModeReason>& decided() {
    static std::optional<SafeModeReason> value;
    return value;
}
bool& hasDecided() {
    static bool value = false;
    return value;
}
} // namespace

PluginManager& PluginManager::shared() {
    static PluginManager instance;
    return instance;
}

std::filesystem::path PluginManager::pluginsFolder() {
    return ShellSettings::storageRoot() / "Plugins";
}

void PluginManager::discoverPlugins() {
    if (PluginSafeMode::reason()) return;
}

void PluginManager::refreshPlugins() {
    discoverPlugins();
}

void PluginManager::executeCommand(const std::string& id, const std::map<std::string, std::string>&) {
    for (const auto& cmd : registry_.commands)
        if (cmd.id == id) return;
    std::printf("[PluginManager] Command not found: %s\n", id.c_str());
    std::fflush(stdout);
}

std::optional<SafeModeReason> PluginSafeMode::decide(const std::vector<std::string>& args,
                                                     const char* envValue, bool onlyShiftHeld,
                                                     bool markerExists) {
    for (const auto& a : args)
        if (a == "--safe-mode" || a == "-safe-mode") return SafeModeReason::argument;
    if (envValue && *envValue && std::string(envValue) != "0") return SafeModeReason::environment;
    if (onlyShiftHeld) return SafeModeReason::shiftHeld;
    if (markerExists) return SafeModeReason::lastStartUnfinished;
    return std::nullopt;
}

std::optional<SafeModeReason> PluginSafeMode::reason() {
    return decided();
}

std::string PluginSafeMode::sentence(SafeModeReason reason) {
    switch (reason) {
    case SafeModeReason::shiftHeld:
        return "Safe mode: Shift was held at startup, so plugins are not running.";
    case SafeModeReason::argument:
        return "Safe mode: started with --safe-mode, so plugins are not running.";
    case SafeModeReason::environment:
        return "Safe mode: ORVANE_SAFE_MODE is set, so plugins are not running.";
    case SafeModeReason::lastStartUnfinished:
        return "Safe mode: the last start never finished, so plugins are not running this time.";
    }
    return {};
}

std::filesystem::path PluginSafeMode::markerPath() {
    return ShellSettings::storageRoot() / "startup-in-progress";
}

void PluginSafeMode::markStartupBegan(const std::vector<std::string>& args, bool onlyShiftHeld) {
    std::error_code ec;
    if (!hasDecided()) {
        decided() = decide(args, std::getenv("ORVANE_SAFE_MODE"), onlyShiftHeld,
                           std::filesystem::exists(markerPath(), ec));
        hasDecided() = true;
    }
    OrvaneStoragePaths::ensurePrivateFolder(markerPath().parent_path());
    std::ofstream(markerPath(), std::ios::trunc);
}

void PluginSafeMode::markStartupFinished() {
    std::error_code ec;
    std::filesystem::remove(markerPath(), ec);
}

void PluginManager::notifyProjectOpened(const std::string& rootPath, const std::string& name) {
    workspace_.openedProjectRoot = rootPath;
    workspace_.openedProjectName = name;
}

void PluginManager::notifyTabChanged(const JSONValue& info, const JSONValue& list) {
    workspace_.activeTab = info;
    workspace_.tabs = list;
}

void PluginManager::notifySSHChanged(bool isSSH, const std::string& host, const std::string& user) {
    workspace_.isSSH = isSSH;
    workspace_.sshHost = host;
    workspace_.sshUser = user;
}

void PluginManager::notifyTmuxChanged(bool isTmux, const std::string& session) {
    workspace_.isTmux = isTmux;
    workspace_.tmuxSession = session;
}

} // namespace orvane
