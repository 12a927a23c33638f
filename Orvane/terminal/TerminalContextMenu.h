#pragma once

// The right-click menu of a terminal pane: the terminal's own items with the pane menu's
// items folded in, and how tmux's key names become the bytes typed into a tmux pane.
#include "OrvaneUUID.h"
#include "workspace/PaneMenu.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {
class ProjectTab;
class TerminalPane;
} // namespace orvane

namespace orvane::TerminalContextMenu {

// tmux's prefix and its two split keys, as tmux names them.
struct TmuxSplitBindings {
    std::string prefixKey = "C-b";
    std::string splitHKey = "%";  // side by side
    std::string splitVKey = "\""; // stacked
};
// Asks the tmux server; tmux's defaults for whatever it does not say.
TmuxSplitBindings queryTmuxBindings(const std::string& tmux = "tmux");
// "C-a" gives the control character 1; quotes around a name are dropped; else its first character.
std::string tmuxKeyBytes(const std::string& name);

struct Pane {
    std::shared_ptr<TerminalPane> session;
    UUID leafID;
    std::weak_ptr<ProjectTab> tab;
    std::optional<std::string> selectedText;
    std::function<void()> copy, paste;
    // The pane menu of the same pane; its items keep their conditions and effects.
    std::vector<PaneMenuEntry> paneMenu;
    bool aiAvailable = false;
};
// Built afresh for every right click. tmux's keys are read here, not when an item is chosen.
std::vector<PaneMenuEntry> make(const Pane& pane);
// Adds the text of "Add to Notes" to its tab's notes; installed with the first menu that offers it.
void installNoteTaker();

} // namespace orvane::TerminalContextMenu
