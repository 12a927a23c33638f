#pragma once

#include "platform/ui/OrvaneGtk.h"
#include <gtkmm.h>

#include "workspace/SplitNode.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

class WebBrowserViewModel;

// Web pages are drawn by the browser area, which installs its view maker here; the page view
// lives as long as its model, so a pane only borrows it.
struct PaneContentViews {
    static std::function<Gtk::Widget*(const std::shared_ptr<WebBrowserViewModel>&)> webPage;
};
// The view of a pane that is not a terminal: its web page, or a card naming its drawing file.
Gtk::Widget* makeOtherPaneView(const SplitNode::PaneContent& content);

// A plain container that screen readers see as a group.
Gtk::Box* makeGroupBox(Gtk::Orientation orientation);
// Removes a widget from whatever container of the pane area holds it.
void detachFromParent(Gtk::Widget& widget);
// Reads a dropped pane payload without blocking the main loop (a drag from this process is
// written by the main loop itself); done gets the raw bytes, or none when nothing could be read.
void readDroppedPane(const Glib::RefPtr<Gdk::Drop>& drop, std::function<void(std::optional<std::string>)> done);
// The pane area's styles, installed once per display.
void installPaneStyles();

} // namespace orvane
