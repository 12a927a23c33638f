#pragma once

// A colour's faint pattern drawn over the space it is given; it takes no clicks.
#include "platform/ui/OrvaneGtk.h"
#include "workspace/TabGroupPattern.h"

namespace orvane {

class TabGroupPatternView : public Gtk::DrawingArea {
public:
    // "label" (or no colour) draws in the theme's text colour.
    TabGroupPatternView(TabGroupPattern pattern, const std::string& colorHex, double opacity, double step = 7,
                        double line = 0.75, double cornerRadius = 0);
};

// Content with its colour's pattern behind it, when the setting asks for patterns.
Gtk::Widget* withColorPattern(Gtk::Widget& content, const std::string& colorHex, bool enabled, double opacity,
                              double cornerRadius);

} // namespace orvane
