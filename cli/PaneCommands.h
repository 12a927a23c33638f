#pragma once

#include "CommandOutcome.h"

#include <functional>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace orvane {

// "fromPaneId" from ORVANE_PANE_ID, when it is set and not empty.
JSONValue callerPaneParams();

// The pane, window and workspace commands: one request each, its answer printed.
struct PaneList {
    GlobalOptions globals;
    bool all = false, everySpace = false;
    JSONValue params() const;
    CommandResult run() const;
};

struct PaneSplit {
    GlobalOptions globals;
    std::string dir = "v";
    std::optional<std::string> kind, url, file;
    bool privateProfile = false;
    std::optional<std::string> profileID, agent, agentName;
    bool focus = false;
    JSONValue params() const;
    // What the command says once the application opened the pane.
    std::string sentence() const;
    CommandResult run() const;
};

struct PaneClose {
    GlobalOptions globals;
    std::optional<std::string> id;
    bool force = false;
    CommandResult run() const;
};

struct PaneFocus {
    GlobalOptions globals;
    std::optional<long long> index;
    std::optional<std::string> paneID;
    CommandResult run() const;
};

struct PaneLayout {
    GlobalOptions globals;
    std::string preset;
    CommandResult run() const;
};

struct PaneResize {
    GlobalOptions globals;
    std::string dir;
    long long delta = 50;
    CommandResult run() const;
};

struct PaneSwap {
    GlobalOptions globals;
    std::string id;
    CommandResult run() const;
};

struct PaneRotate {
    GlobalOptions globals;
    bool reverse = false;
    CommandResult run() const;
};

struct PaneDetach {
    GlobalOptions globals;
    std::optional<long long> index;
    CommandResult run() const;
};

// zoom, break and recall: no options of their own.
struct PaneSimple {
    GlobalOptions globals;
    CommandResult zoom() const;
    CommandResult breakOut() const;
    CommandResult recall() const;
    static std::string recallSentence(const JSONValue& result);
};

struct WindowCommand {
    GlobalOptions globals;
    std::string action;
    // One "key: value" line per member, keys in code-point order.
    static std::string infoLines(const JSONValue& result);
    CommandResult info() const;
    CommandResult sidebar() const;
    CommandResult focus() const;
};

struct WorkspaceCommand {
    GlobalOptions globals;
    std::string name;
    CommandResult list() const;
    CommandResult activate() const;
    CommandResult save() const;
    CommandResult remove() const;
};

// Declares the pane, window, workspace and tab groups on the parser.
using GlobalsAdder = std::function<void(CLI::App*, GlobalOptions&)>;
using LeafAdder = std::function<void(CLI::App*, std::function<CommandResult()>)>;
void addPaneCommands(CLI::App* pane, const GlobalsAdder& globals, const LeafAdder& leaf);
void addWindowCommands(CLI::App* window, const GlobalsAdder& globals, const LeafAdder& leaf);
void addWorkspaceCommands(CLI::App* workspace, const GlobalsAdder& globals, const LeafAdder& leaf);
void addTabCommands(CLI::App* tab, const GlobalsAdder& globals, const LeafAdder& leaf);
void addGitCommands(CLI::App* git, const GlobalsAdder& globals, const LeafAdder& leaf);
void addEditorCommands(CLI::App* editor, const GlobalsAdder& globals, const LeafAdder& leaf);
void addMulvoCommands(CLI::App* mulvo, const GlobalsAdder& globals, const LeafAdder& leaf);

} // namespace orvane
