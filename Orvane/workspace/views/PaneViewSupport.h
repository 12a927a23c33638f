#pragma once

#include <gtkmm.h>

#include <string>

namespace orvane {

// Names a control for screen readers and for the UI tests that find it.
void setAccessibleName(Gtk::Widget& widget, const std::string& name);
// A plain container that screen readers see as a group.
Gtk::Box* makeGroupBox(Gtk::Orientation orientation);
// Removes a widget from whatever container of the pane area holds it.
void detachFromParent(Gtk::Widget& widget);
// The pane area's styles, installed once per display.
void installPaneStyles();

} // namespace orvane
