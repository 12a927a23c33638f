#pragma once

#include "ssh/SSHConnectionInfo.h"

#include <gtkmm.h>

#include <functional>
#include <string>
#include <vector>

namespace orvane::WindowSheets {

// Modal windows transient for their main window. Each closes itself; the callbacks run only
// on the positive answer.
void message(Gtk::Window& parent, const std::string& title, const std::string& text);
void confirm(Gtk::Window& parent, const std::string& title, const std::string& text, const std::string& action,
             std::function<void()> onConfirm);
void askText(Gtk::Window& parent, const std::string& title, const std::string& fieldName, const std::string& initial,
             const std::string& action, std::function<void(const std::string&)> onCommit);
// Host, user, port and identity file of a new SSH terminal.
void sshConnect(Gtk::Window& parent, std::function<void(SSHConnectionInfo)> onConnect);
// The running tmux sessions to attach to, and a name for a new one.
void chooseTmuxSession(Gtk::Window& parent, std::function<void(const std::string&)> onChoose);

} // namespace orvane::WindowSheets
