#pragma once

#include <string>
#include <vector>

namespace orvane {

struct PaletteItem {
    std::string id;
    std::string title;
    std::string pluginID; // source label: "Orvane" for built-in commands, the plug-in's name otherwise
    std::string icon;
    bool operator==(const PaletteItem&) const = default;
};

// What the list depends on, read afresh every time the list is built.
struct PaletteContext {
    bool notesEnabled = false;
    bool mulvoFound = false;
    bool simulatorUnavailable = false;
    struct PluginCommand {
        std::string id, pluginID, pluginName, title;
    };
    std::vector<PluginCommand> pluginCommands;

    static PaletteContext current();
};

enum class CommandPaletteCommandKind { pane, workspace, tmux, notes, preferences, window, plugin, ai, other };
std::string toRaw(CommandPaletteCommandKind kind);

// The palette's list, filter and dispatch; the view only draws and forwards keys.
class CommandPaletteModel {
public:
    static std::vector<PaletteItem> allCommands(const PaletteContext& context);
    // Case-insensitive substring of the title; order kept, text not trimmed.
    static std::vector<PaletteItem> filteredCommands(const std::vector<PaletteItem>& all,
                                                     const std::string& text);
    static CommandPaletteCommandKind kind(const std::string& id);
    // Runs an entry: built-in ids post their notification or call their service, other ids go
    // to the plug-in manager.
    static void execute(const std::string& id);
    static void executeBuiltIn(const std::string& id);

    // The settings panes in their order, with their titles and symbols.
    struct Pane {
        std::string key, title, icon;
    };
    static const std::vector<Pane>& preferencePanes();
};

} // namespace orvane
