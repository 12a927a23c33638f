/*
 * Lists the commands of the palette, narrows them by the typed text and carries out the chosen
 * one. A PaletteContext decides which optional groups allCommands() includes, and
 * filteredCommands() searches the list that results. execute() gets nothing but the id and routes
 * it by prefix: built-in commands mostly become notifications for other parts of the application,
 * and the rest go to the plugin manager. The ids are plain strings, so one changed in
 * allCommands() must be changed in kind() and executeBuiltIn() wherever they test for it.
 */
#include "shell/CommandPaletteModel.h"

#include "workspace/TabModels.h"

#include "observability/OrvaneAnalytics.h"
#include "platform/OrvaneNotificationCenter.h"
#include "plugins/PluginManager.h"
#include "shell/MulvoSessions.h"
#include "shell/PreferencesWindowController.h"
#include "shell/ShellSettings.h"
#include "shell/SimulatorService.h"

#include <algorithm>
#include <cctype>

namespace orvane {
namespace {

// Marks an id as built in. Any id without it is taken for a plugin's, both in kind() and in
// execute().
const std::string kBuiltin = "_builtin.";

bool startsWith(const std::string& s, const std::string& prefix) {
    // Searching backwards from position 0 can match only at the start, so the rest of the string
    // is not scanned.
    return s.rfind(prefix, 0) == 0;
}

// Works byte by byte, so letters outside ASCII in UTF-8 text are not folded. The cast to unsigned
// char is needed because tolower is undefined for negative values other than EOF.
std::string lower(std::string s) {
    for (auto& ch : s)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

} // namespace

// A snapshot of what the optional commands depend on. Later changes, such as a plugin being added,
// show only in a context taken afterwards.
PaletteContext PaletteContext::current() {
    PaletteContext c;
    c.notesEnabled = ShellSettings::notesEnabled();
    c.mulvoFound = MulvoSessions::localBinary().has_value();
    // True for the one state "unavailable"; in every other state the simulator commands stay on
    // offer.
    c.simulatorUnavailable = SimulatorService::shared().availability() == SimToolingAvailability::unavailable;
    for (const auto& cmd : PluginManager::shared().registry().commands)
        c.pluginCommands.push_back({cmd.id, cmd.pluginID, cmd.pluginName, cmd.title});
    return c;
}

std::string toRaw(CommandPaletteCommandKind kind) {
    switch (kind) {
    case CommandPaletteCommandKind::pane:
        return "pane";
    case CommandPaletteCommandKind::workspace:
        return "workspace";
    case CommandPaletteCommandKind::tmux:
        return "tmux";
    case CommandPaletteCommandKind::notes:
        return "notes";
    case CommandPaletteCommandKind::preferences:
        return "preferences";
    case CommandPaletteCommandKind::window:
        return "window";
    case CommandPaletteCommandKind::plugin:
        return "plugin";
    case CommandPaletteCommandKind::ai:
        return "ai";
    case CommandPaletteCommandKind::other:
        return "other";
    }
    // Reached only by a value that is none of the enumerators; the switch has no default, so the
    // compiler can warn when a new kind is left out.
    return "other";
}

// The key is what PreferencesWindowController::show() receives, while the title becomes part of
// the command id. Titles must therefore be unique: with two alike, the command would open the
// first.
const std::vector<CommandPaletteModel::Pane>& CommandPaletteModel::preferencePanes() {
    static const std::vector<Pane> panes = {
        {"general", "General", "gearshape.fill"},
        {"appearance", "Appearance", "paintbrush.fill"},
        {"terminal", "Terminal", "terminal.fill"},
        {"preview", "Preview", "doc.text.fill"},
        {"editor", "Editor", "pencil.and.outline"},
        {"webBrowser", "Web Browser", "globe"},
        {"notes", "Notes", "note.text"},
        {"bots", "AI Integration", "brain.head.profile.fill"},
        {"plugins", "Plugins", "puzzlepiece.extension"},
        {"git", "Git", "arrow.triangle.branch"},
        {"ssh", "SSH", "network"},
        {"mobileDevices", "Mobile Devices", "iphone.gen3"},
        {"power", "Keep Awake", "cup.and.saucer.fill"},
        {"privacy", "Privacy", "lock.shield"},
    };
    return panes;
}

// Builds the list in the order the palette gets it. Groups that depend on the context or on the
// workspace store are left out entirely when they do not apply.
std::vector<PaletteItem> CommandPaletteModel::allCommands(const PaletteContext& context) {
    std::vector<PaletteItem> items;
    // Ids are written below without the built-in prefix, which is added here: "pane.zoom" becomes
    // "_builtin.pane.zoom".
    auto add = [&](std::string id, std::string title, std::string icon) {
        items.push_back({kBuiltin + id, std::move(title), "Orvane", std::move(icon)});
    };
    add("refreshPlugins", "Plugins: Refresh All", "arrow.clockwise");
    add("terminal.new", "Terminal: New Plain Terminal", "apple.terminal");
    add("terminal.new_ssh", "Terminal: New Plain SSH Terminal...", "network");
    add("window.tab.new_web", "Tab: New Web Tab", "globe");
    add("window.tab.rename", "Tab: Rename...", "pencil");
    add("window.tab.pin", "Tab: Pin / Unpin", "pin");
    add("window.tab.freeze", "Tab: Freeze", "snowflake");
    add("window.tab.wake", "Tab: Wake", "sun.max");
    add("window.tab.pause", "Tab: Pause", "pause.circle");
    add("window.tab.resume", "Tab: Resume", "play.circle");
    add("window.tab.next", "Tab: Next", "chevron.right");
    add("window.tab.previous", "Tab: Previous", "chevron.left");
    add("window.tab.close", "Tab: Close", "xmark.square");
    add("project.new-project", "Project: New Project...", "folder.badge.plus");
    add("project.new-task", "Project: New Task...", "plus.rectangle.on.folder");
    add("project.dashboard", "Project: Open Dashboard", "square.grid.2x2");
    add("project.settings", "Project: Settings...", "slider.horizontal.3");
    add("project.worktrees", "Project: Worktrees...", "arrow.triangle.branch");
    add("project.remove-project", "Project: Remove...", "trash");
    // The id is made from the title and not the key, so the pane "power" gets
    // "_builtin.preferences.Keep Awake". executeBuiltIn() compares against the same form.
    for (const auto& pane : preferencePanes())
        add("preferences." + pane.title, "Preferences: " + pane.title, pane.icon);
    if (context.notesEnabled) {
        add("notes.add", "Notes: Add Note", "note.text.badge.plus");
        add("notes.show", "Notes: Show Notes", "note.text");
        add("notes.clear", "Notes: Clear All Notes", "trash");
    }
    add("pane.web_split_h", "Pane: Split with Browser Pane Right", "globe");
    add("pane.web_split_v", "Pane: Split with Browser Pane Below", "globe");
    add("pane.zoom", "Pane: Toggle Zoom", "arrow.up.left.and.arrow.down.right");
    add("pane.numbers", "Pane: Show Numbers", "number");
    add("pane.equalize", "Pane: Equalize Sizes", "equal");
    add("pane.sync", "Pane: Toggle Sync Input", "arrow.triangle.branch");
    add("pane.layout.even_h", "Pane: Layout Even Horizontal", "rectangle.split.3x1");
    add("pane.layout.even_v", "Pane: Layout Even Vertical", "rectangle.split.1x2");
    add("pane.layout.main_v", "Pane: Layout Main Vertical", "rectangle.split.2x1");
    add("pane.layout.main_h", "Pane: Layout Main Horizontal", "rectangle.split.1x2");
    add("pane.layout.tiled", "Pane: Layout Tiled", "rectangle.split.2x2");
    add("pane.mark", "Pane: Mark / Swap", "arrow.left.arrow.right");
    add("pane.rotate", "Pane: Rotate Clockwise", "arrow.clockwise");
    add("pane.rotate_ccw", "Pane: Rotate Counter-Clockwise", "arrow.counterclockwise");
    add("pane.rename", "Pane: Rename...", "pencil");
    add("pane.break", "Pane: Break to New Tab", "rectangle.portrait.and.arrow.right");
    // Workspace layouts come with the workspace store; without it they are not offered.
    if (TabModelFactory::shared().makeWorkspaceStore) {
        add("workspace.new", "Workspace: New...", "rectangle.split.2x2");
        add("workspace.activate", "Workspace: Activate...", "play.rectangle");
        add("workspace.save_current", "Workspace: Save Current Layout...", "square.and.arrow.down");
        add("workspace.edit", "Workspace: Edit...", "slider.horizontal.3");
    }
    add("tmux.attach", "tmux: Attach Session...", "rectangle.connected.to.line.below");
    if (context.mulvoFound) {
        // The prefix of the id, not the word in the title, decides the route: this one goes out
        // with the tmux commands and the two splits below with the pane commands.
        add("tmux.mulvo", "mulvo: Attach Session...", "server.rack");
        add("pane.mulvo_split_h", "mulvo: Split Pane Right", "rectangle.righthalf.inset.filled");
        add("pane.mulvo_split_v", "mulvo: Split Pane Below", "rectangle.bottomhalf.inset.filled");
    }
    if (!context.simulatorUnavailable) {
        add("sim.boot", "Simulator: Boot Device", "iphone");
        add("sim.screenshot", "Simulator: Screenshot → Attach", "camera");
        add("sim.record", "Simulator: Record / Stop Video", "record.circle");
        add("sim.open_card", "Simulator: Show Card", "iphone");
    }
    // Plugin ids go in unchanged, without the built-in prefix, which is how execute() later knows
    // to hand them to the plugin manager.
    for (const auto& cmd : context.pluginCommands)
        items.push_back({cmd.id, cmd.title, cmd.pluginName, "terminal.fill"});
    return items;
}

// Keeps the items whose title contains the text anywhere, ignoring case and preserving their
// order. "TAB: N" finds "Tab: New Web Tab" and "Tab: Next". Subtitles and ids are not searched,
// and empty text returns the whole list.
std::vector<PaletteItem> CommandPaletteModel::filteredCommands(const std::vector<PaletteItem>& all,
                                                               const std::string& text) {
    if (text.empty()) return all;
    auto needle = lower(text);
    std::vector<PaletteItem> out;
    for (const auto& item : all)
        if (lower(item.title).find(needle) != std::string::npos) out.push_back(item);
    return out;
}

// Sorts an id into a group by the part after the built-in prefix: "_builtin.window.tab.pin" is a
// window command. Built-in ids with no entry in the table, such as those for projects, terminals
// and the simulator, count as other.
CommandPaletteCommandKind CommandPaletteModel::kind(const std::string& id) {
    if (!startsWith(id, kBuiltin)) return CommandPaletteCommandKind::plugin;
    auto rest = id.substr(kBuiltin.size());
    static const std::pair<const char*, CommandPaletteCommandKind> prefixes[] = {
        {"pane.", CommandPaletteCommandKind::pane},
        {"workspace.", CommandPaletteCommandKind::workspace},
        {"tmux.", CommandPaletteCommandKind::tmux},
        {"notes.", CommandPaletteCommandKind::notes},
        {"preferences.", CommandPaletteCommandKind::preferences},
        {"window.", CommandPaletteCommandKind::window},
        {"ai.", CommandPaletteCommandKind::ai},
    };
    for (const auto& [prefix, k] : prefixes)
        if (startsWith(rest, prefix)) return k;
    return CommandPaletteCommandKind::other;
}

void CommandPaletteModel::execute(const std::string& id) {
    // Reports the kind alone and not the id, so this event does not reveal which plugin command
    // was run. It is sent before the command runs, whatever comes of it.
    OrvaneAnalytics::shared().track("command_palette_command_executed", JSONValue{{"kind", toRaw(kind(id))}});
    if (startsWith(id, kBuiltin))
        executeBuiltIn(id);
    else
        PluginManager::shared().executeCommand(id, {});
}

// Tests run from the specific to the general, and the first match ends the call. An exact id has
// to stand above the prefix that also covers it.
void CommandPaletteModel::executeBuiltIn(const std::string& id) {
    auto& center = OrvaneNotificationCenter::shared();
    if (id == "_builtin.refreshPlugins") return PluginManager::shared().refreshPlugins();
    if (id == "_builtin.terminal.new") return center.post("orvane.newFreeTerminal");
    if (id == "_builtin.terminal.new_ssh")
        return center.post("orvane.newFreeTerminal", {}, JSONValue{{"ssh", true}});
    if (id == "_builtin.window.tab.new_web") return center.post("orvane.newWebTab");
    // Closing a tab and opening a web tab have notifications of their own; below the next test
    // they would go out as ordinary tab commands.
    if (id == "_builtin.window.tab.close") return center.post("orvane.closeActiveTab");
    // Posts only what follows the prefix, so "_builtin.window.tab.pin" arrives as the string
    // "pin". Project commands are shortened in the same way.
    if (startsWith(id, "_builtin.window.tab."))
        return center.post("orvane.tabCommand", std::any(id.substr(std::string("_builtin.window.tab.").size())));
    if (startsWith(id, "_builtin.project."))
        return center.post("orvane.projectCommand", std::any(id.substr(std::string("_builtin.project.").size())));
    if (id == "_builtin.notes.add") return center.post("orvane.addNoteRequested");
    if (id == "_builtin.notes.show") return center.post("orvane.showNotesRequested");
    if (id == "_builtin.notes.clear") return center.post("orvane.clearAllNotesRequested");
    if (startsWith(id, "_builtin.preferences.")) {
        // Finds the pane by its title and opens it by its key. A title that matches no pane does
        // nothing.
        for (const auto& pane : preferencePanes())
            if ("_builtin.preferences." + pane.title == id)
                return PreferencesWindowController::show(pane.key);
        return;
    }
    // Unlike tab and project commands, these are posted with the full id, so an observer of
    // "orvane.paneCommand" receives "_builtin.pane.zoom" and not "zoom".
    static const std::pair<const char*, const char*> routes[] = {
        {"_builtin.pane.", "orvane.paneCommand"},
        {"_builtin.workspace.", "orvane.workspaceCommand"},
        {"_builtin.tmux.", "orvane.tmuxCommand"},
        {"_builtin.sim.", "orvane.simulatorCommand"},
    };
    // An id that matches no route is dropped silently.
    for (const auto& [prefix, name] : routes)
        if (startsWith(id, prefix)) return center.post(name, std::any(id));
}

} // namespace orvane
