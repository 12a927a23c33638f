#pragma once

#include <gtkmm.h>

#include <functional>

namespace orvane {

class ProjectTab;

// The one place a tab's panes become widgets: each terminal leaf shows its session's view,
// each web leaf its page, splits are nested panes. Call again after the tab's tree changed;
// the views of sessions and pages are kept by their models, so nothing restarts.
Gtk::Widget* makeTabPaneArea(ProjectTab& tab, const std::function<void()>& onPaneFocus);
// The area made for this tab redraws itself when its tree changes; it need not be made again.
bool paneAreaFollowsItsTab(const ProjectTab& tab);

} // namespace orvane
