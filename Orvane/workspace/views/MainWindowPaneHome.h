#pragma once

#include "OrvaneUUID.h"
#include "platform/OrvaneNotificationCenter.h"
#include "workspace/views/JoinPanePickerView.h"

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
    // Takes a tab out of the window without closing it; false when it cannot leave.
    std::function<bool(const std::shared_ptr<ProjectTab>&)> takeTab;
    std::function<std::shared_ptr<ProjectTab>()> activeTab;
    // Where the join picker is shown over the window, and whether this window is the one commands are for.
    Gtk::Overlay* overlay = nullptr;
    std::function<bool()> isKeyMain;
};

// A main window as the home of panes that move out of its tabs: "Move to New Tab" and the
// tab strip's drop break a pane out into a tab of its own, "Move to New Window" detaches it into
// a satellite window (a single-pane tab goes whole), "Join Pane From..." pulls a pane of another tab
// into the active one, and a satellite that closes gives its pane back to the tab it came from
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
    // The join picker for the active project tab; choosing a pane joins it beside the focused one.
    void showJoinPicker();
    bool join(const std::shared_ptr<ProjectTab>& from, const UUID& leafID, const std::shared_ptr<ProjectTab>& into);

private:
    Gtk::Window& window_;
    MainWindowPaneHomeHooks hooks_;
    UUID homeID_;
    std::optional<OrvaneObservation> breakWatch_;
    std::optional<OrvaneObservation> joinWatch_;
    JoinPanePickerView* picker_ = nullptr;
};

} // namespace orvane
