#pragma once

// The dev servers of one terminal pane in its status bar: a chip for the first (open beside
// the pane, stop), a "+N" menu for the others, and a menu with all actions on a right click.
#include "projects/devservers/DevServerWatcher.h"

#include <gtkmm.h>

#include <functional>

namespace orvane {

class DevServerChip : public Gtk::Box {
public:
    using Action = std::function<void(const DevServerWatcher::Server&)>;
    explicit DevServerChip(const UUID& paneID);
    Action onOpen, onOpenExternally, onStop;
    // Shows the watcher's current list for the pane.
    void refresh(const DevServerWatcher& watcher);

private:
    Glib::RefPtr<Gio::Menu> serverMenu(const DevServerWatcher::Server& server, const std::string& prefix);
    UUID paneID_;
    std::vector<DevServerWatcher::Server> servers_;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
};

} // namespace orvane
