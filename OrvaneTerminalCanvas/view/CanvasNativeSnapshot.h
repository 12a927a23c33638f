#pragma once

#include "CanvasApi.h"

#include <gtkmm.h>

namespace orvane::canvas {

// A picture of an ordinary pane (web page, editor, preview) of a canvas split area, in device
// pixels, for the split area to draw while that pane moves. GTK draws web views into the same
// render tree as every other widget, so one render of the view's own drawing holds them too.
// Nothing for a view with no size, not in a window, or that draws nothing (hidden).
ORVANE_CANVAS_API Glib::RefPtr<Gdk::Texture> captureNativePane(Gtk::Widget& view);

} // namespace orvane::canvas
