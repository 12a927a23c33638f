/*
 * Lists the plug-ins found on disk, stores which are switched off, and decides whether the process
 * is in safe mode. markStartupBegan() has to run before discoverPlugins(), because discovery and
 * activation ask PluginSafeMode::reason(), which is empty until the decision is made. The stored
 * list is read afresh at each save and at each discovery outside safe mode. The notify methods
 * only overwrite fields of the shared workspace state.
 */
#include "plugins/PluginManager.h"

#include "AtomicFileWriter.h"
#include "OrvaneStoragePaths.h"
#include "platform/OrvaneLog.h"
#include "shell/ShellSettings.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <cstdlib>
#include <fstream>

namespace orvane {
namespace {
std::optional<SafeModeReason>& decided() {
    static std::optional<SafeModeReason> value;
    return value;
}
// A flag of its own is needed because an empty decided() is also a valid outcome, a normal start.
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

std::filesystem::path PluginManager::statePath() { return ShellSettings::storageRoot() / "plugins.json"; }

namespace {
const OrvaneLog& log() {
    static const OrvaneLog l("plugins");
    return l;
}

std::optional<std::string> text(const JSONValue& v, const char* key) {
    auto it = v.find(key);
    if (it == v.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Gives an empty set when the file is missing or malformed, so plug-ins count as switched on by
// default. Entries that are not strings are skipped: {"disabled": ["a", 7]} gives just a.
std::set<std::string> switchedOff() {
    std::set<std::string> out;
    auto body = readWholeFile(PluginManager::statePath(), 1 << 20);
    auto v = body ? parseJSON(*body) : std::nullopt;
    if (v && v->is_object())
        if (auto d = v->find("disabled"); d != v->end() && d->is_array())
            for (auto& id : *d)
                if (id.is_string()) out.insert(id.get<std::string>());
    return out;
}
} // namespace

void PluginManager::discoverPlugins() {
    plugins_.clear();
    // The list is cleared before this test, so a refresh in safe mode leaves it empty.
    if (PluginSafeMode::reason()) return;
    auto off = switchedOff();
    std::vector<std::filesystem::path> folders;
    std::error_code ec;
    // The error-code form makes a missing plug-ins folder an empty loop instead of an exception.
    for (auto& e : std::filesystem::directory_iterator(pluginsFolder(), ec))
        if (e.is_directory(ec) && std::filesystem::exists(e.path() / "manifest.json", ec)) folders.push_back(e.path());
    // Directory order is unspecified; sorting fixes the list order and which folder wins when two
    // claim the same id.
    std::sort(folders.begin(), folders.end());
    for (auto& folder : folders) {
        PluginInfo info;
        info.bundleURL = folder;
        // The folder name stands in for id and name, so a plug-in with a broken manifest still
        // appears in the list, with its loadError.
        info.id = folder.filename().string();
        info.manifest.name = info.id;
        auto body = readWholeFile(folder / "manifest.json", 1 << 20);
        auto m = body ? parseJSON(*body) : std::nullopt;
        if (!m || !m->is_object()) {
            info.loadError = "manifest.json could not be read";
        } else {
            if (auto id = text(*m, "id"); id && !id->empty()) info.id = *id;
            auto name = text(*m, "name");
            auto version = text(*m, "version");
            if (name) info.manifest.name = *name;
            if (version) info.manifest.version = *version;
            if (!name || !version) info.loadError = "manifest.json has no name or version";
            info.manifest.description = text(*m, "description");
            if (auto c = m->find("contributes"); c != m->end() && c->is_object())
                if (auto cmds = c->find("commands"); cmds != c->end() && cmds->is_array())
                    for (auto& cmd : *cmds) {
                        auto id = cmd.is_object() ? text(cmd, "id") : std::nullopt;
                        auto title = cmd.is_object() ? text(cmd, "title") : std::nullopt;
                        if (id && title) info.manifest.commands.push_back({*id, *title});
                    }
        }
        // Two folders that claim one id: the first keeps it.
        if (std::ranges::any_of(plugins_, [&](const PluginInfo& p) { return p.id == info.id; })) continue;
        // Looks up the final id, which may come from the manifest; in that case renaming the
        // folder does not lose the choice.
        info.isEnabled = !off.contains(info.id);
        plugins_.push_back(std::move(info));
        if (plugins_.back().isEnabled) activatePlugin(plugins_.back().id);
    }
}

// Starts nothing: it records why the plug-in cannot run. An earlier loadError, such as an
// unreadable manifest, is kept because it names the more basic fault. Safe mode returns before an
// entry is marked.
void PluginManager::activatePlugin(const std::string& id) {
    if (PluginSafeMode::reason()) return;
    for (auto& p : plugins_)
        if (p.id == id && !p.loadError) p.loadError = "Plug-ins cannot run in this version of Orvane";
}

// The flag has to change before saveState(), which derives the file from the entries. An unknown
// id changes no entry.
void PluginManager::enablePlugin(const std::string& id) {
    for (auto& p : plugins_)
        if (p.id == id) p.isEnabled = true;
    saveState();
    activatePlugin(id);
}

void PluginManager::disablePlugin(const std::string& id) {
    for (auto& p : plugins_)
        if (p.id == id) p.isEnabled = false;
    saveState();
}

void PluginManager::saveState() const {
    // Ids switched off before that are not installed now stay off.
    auto off = switchedOff();
    // Merges by id: with a and x stored as off, and a on and b off in the list, the file ends with
    // b and x.
    for (auto& p : plugins_) {
        if (p.isEnabled)
            off.erase(p.id);
        else
            off.insert(p.id);
    }
    JSONValue v = {{"disabled", JSONValue(std::vector<std::string>(off.begin(), off.end()))}};
    if (auto w = AtomicFileWriter::write(statePath(), v.dump(2) + "\n"); !w)
        log().error("plug-in state not saved: {}", describe(w.error()));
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

// Works from its arguments alone, without touching process state; the first match wins, so the
// argument is reported even when a marker exists too.
std::optional<SafeModeReason> PluginSafeMode::decide(const std::vector<std::string>& args,
                                                     const char* envValue, bool onlyShiftHeld,
                                                     bool markerExists) {
    for (const auto& a : args)
        if (a == "--safe-mode" || a == "-safe-mode") return SafeModeReason::argument;
    // An empty value and "0" leave safe mode off; other text, even "false", turns it on.
    if (envValue && *envValue && std::string(envValue) != "0") return SafeModeReason::environment;
    if (onlyShiftHeld) return SafeModeReason::shiftHeld;
    if (markerExists) return SafeModeReason::lastStartUnfinished;
    return std::nullopt;
}

// An empty result means a normal start or that nothing has been decided yet.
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
    // The marker is tested before it is written below. A second call keeps the first decision, or
    // it would take its own marker for an unfinished start.
    if (!hasDecided()) {
        decided() = decide(args, std::getenv("ORVANE_SAFE_MODE"), onlyShiftHeld,
                           std::filesystem::exists(markerPath(), ec));
        hasDecided() = true;
    }
    OrvaneStoragePaths::ensurePrivateFolder(markerPath().parent_path());
    std::ofstream(markerPath(), std::ios::trunc);
}

// Removing the marker tells the next start that this one finished; if it stays, that start decides
// on lastStartUnfinished unless an earlier reason applies. The decision of the running process
// does not change.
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

// Values are stored as given: isSSH false does not by itself clear host and user.
void PluginManager::notifySSHChanged(bool isSSH, const std::string& host, const std::string& user) {
    workspace_.isSSH = isSSH;
    workspace_.sshHost = host;
    workspace_.sshUser = user;
}

void PluginManager::notifyTmuxChanged(bool isTmux, const std::string& session) {
    workspace_.isTmux = isTmux;
    workspace_.tmuxSession = session;
}

void PluginManager::notifyGitChanged(const std::string& branch, bool isRepo, int staged, int modified,
                                     int untracked) {
    workspace_.gitBranch = branch;
    workspace_.isGitRepo = isRepo;
    workspace_.gitStaged = staged;
    workspace_.gitModified = modified;
    workspace_.gitUntracked = untracked;
}

void PluginManager::notifyEditorChanged(const std::string& activeFile, const std::string& mode) {
    workspace_.activeFile = activeFile;
    workspace_.editorMode = mode;
}

} // namespace orvane
