#pragma once

#include <gtkmm.h>

#include <functional>

namespace orvane {

class ProjectTab;

// The one place a tab's panes become widgets: the tab's pane area, whose terminal panes show
// their sessions' views and whose web panes show their pages. The views of sessions and pages
// are kept by their models, so nothing restarts when the area is made again.
Gtk::Widget* makeTabPaneArea(ProjectTab& tab, const std::function<void()>& onPaneFocus);
// Lets the pane area draw web panes with the browser area's page view (done once).
void installWebPaneViews();
// The area made for this tab redraws itself when its tree changes; it need not be made again.
bool paneAreaFollowsItsTab(const ProjectTab& tab);

} // namespace orvane
