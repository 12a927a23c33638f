#pragma once

#include <gtkmm.h>

#include <functional>

namespace orvane {

// Makes a tab strip take dropped panes: while a pane is dragged over it, onTargetChange(true);
// a drop of a pane payload posts "orvane.paneBreakRequested" with the pane's id and succeeds;
// anything else is refused. The strip takes no other drags from it.
void installPaneTabStripDrop(Gtk::Widget& strip, std::function<void(bool targeted)> onTargetChange);

} // namespace orvane
