#pragma once

#include "OrvaneUUID.h"
#include "platform/OrvaneNotificationCenter.h"

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {

class ProjectTab;

// What a main window lends its panes' moves: its tabs, a way to add a tab, and its save.
struct MainWindowPaneHomeHooks {
    std::function<std::vector<std::shared_ptr<ProjectTab>>()> tabs;
    // Adds a tab to the window and shows it; false when the window cannot take tabs.
    std::function<bool(const std::shared_ptr<ProjectTab>&)> insertTab;
    std::function<void()> save;
};

// A main window as the home of panes that move out of its tabs: "Move to New Tab" and the
// tab strip's drop break a pane out into a tab of its own, "Move to New Window" detaches it into
// a satellite window, and a satellite that closes gives its pane back to the tab it came from
// (or, with that tab gone, to a new tab). Closing the window first sends its satellites home.
class MainWindowPaneHome {
public:
    MainWindowPaneHome(Gtk::Window& window, MainWindowPaneHomeHooks hooks);
    ~MainWindowPaneHome();
    MainWindowPaneHome(const MainWindowPaneHome&) = delete;
    MainWindowPaneHome& operator=(const MainWindowPaneHome&) = delete;

    // The tab of this window whose tree holds the pane.
    std::shared_ptr<ProjectTab> tabHolding(const UUID& leafID) const;
    bool breakOut(const UUID& leafID);
    bool detach(const UUID& leafID);

private:
    Gtk::Window& window_;
    MainWindowPaneHomeHooks hooks_;
    UUID homeID_;
    std::optional<OrvaneObservation> breakWatch_;
};

} // namespace orvane
