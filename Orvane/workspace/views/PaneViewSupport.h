#pragma once

#include "platform/ui/OrvaneGtk.h"
#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>

namespace orvane {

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
