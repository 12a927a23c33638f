#pragma once

#include "ssh/SSHConnectionInfo.h"

#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>
#include "workspace/Color.h"

#include <vector>

namespace orvane::WindowSheets {

// Modal windows transient for their main window. Each closes itself; the callbacks run only
// on the positive answer.
void message(Gtk::Window& parent, const std::string& title, const std::string& text);
void confirm(Gtk::Window& parent, const std::string& title, const std::string& text, const std::string& action,
             std::function<void()> onConfirm);
void askText(Gtk::Window& parent, const std::string& title, const std::string& fieldName, const std::string& initial,
             const std::string& action, std::function<void(const std::string&)> onCommit);
// Buttons with the action first; the answer is the index of the button pressed (-1: the sheet
// was closed) and whether the check box, when there is one, was ticked.
void ask(Gtk::Window& parent, const std::string& title, const std::string& text,
         const std::vector<std::string>& buttons, const std::optional<std::string>& checkBox,
         std::function<void(int answer, bool checked)> onAnswer);
// One of items, by its index.
void choose(Gtk::Window& parent, const std::string& title, const std::string& fieldName,
            const std::vector<std::string>& items, const std::string& action,
            std::function<void(std::size_t)> onChoose);
// A drawing file's new base name and the tab's accent colour; onSave answers why a rename failed.
void renameCanvas(Gtk::Window& parent, const std::string& baseName, const std::string& folder, const Color& accent,
                  std::function<std::optional<std::string>(const std::string&, const Color&)> onSave);
// Escape closes the window.
void closeOnEscape(Gtk::Window& window);
// Host, user, port and identity file of a new SSH terminal.
void sshConnect(Gtk::Window& parent, std::function<void(SSHConnectionInfo)> onConnect);
// The running tmux sessions to attach to, and a name for a new one.
// Offers "Open in a new tab" when the session may also open beside the tab's focused pane.
void chooseTmuxSession(Gtk::Window& parent, bool offerThisTab,
                       std::function<void(const std::string&, bool inNewTab)> onChoose);

} // namespace orvane::WindowSheets
