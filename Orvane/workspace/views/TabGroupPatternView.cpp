/*
 * Paints a colour's pattern in a drawing area and can lay it behind other content. The constructor
 * only stores the settings in a draw function, which asks for the shapes again at each draw and so
 * fits them to the current size.
 */
#include "workspace/views/TabGroupPatternView.h"

#include "workspace/Color.h"

#include <cmath>

namespace orvane {

TabGroupPatternView::TabGroupPatternView(TabGroupPattern pattern, const std::string& colorHex, double opacity,
                                         double step, double line, double cornerRadius) {
    set_can_target(false);
    set_can_focus(false);
    auto color = Color::fromHex(colorHex);
    set_draw_func([this, pattern, color, opacity, step, line, cornerRadius](const Cairo::RefPtr<Cairo::Context>& cr,
                                                                              int w, int h) {
        if (pattern == TabGroupPattern::none || w <= 0 || h <= 0) return;
        if (cornerRadius > 0) {
            // The radius is held to half the shorter side, so the corner arcs cannot overlap: 8
            // asked for in a 40 by 10 area becomes 5.
            double r = std::min({cornerRadius, w / 2.0, h / 2.0});
            cr->begin_new_sub_path();
            cr->arc(w - r, r, r, -M_PI / 2, 0);
            cr->arc(w - r, h - r, r, 0, M_PI / 2);
            cr->arc(r, h - r, r, M_PI / 2, M_PI);
            cr->arc(r, r, r, M_PI, 3 * M_PI / 2);
            cr->close_path();
            cr->clip();
        }
        if (color && !color->isLabel) {
            cr->set_source_rgba(color->red, color->green, color->blue, opacity);
        } else {
            auto fg = get_style_context()->get_color();
            cr->set_source_rgba(fg.get_red(), fg.get_green(), fg.get_blue(), opacity);
        }
        // All shapes go into one path that is painted once after the loop, so places where they
        // overlap do not get the translucent colour twice.
        for (const auto& s : TabGroupPatterns::shapes(pattern, w, h, step)) {
            if (s.kind == TabGroupPatterns::Shape::Kind::circle) {
                // Without a new sub path, a line would join the circle to the end of the shape
                // before it.
                cr->begin_new_sub_path();
                cr->arc(s.cx, s.cy, s.radius, 0, 2 * M_PI);
                continue;
            }
            cr->move_to(s.points[0].first, s.points[0].second);
            for (std::size_t i = 1; i < s.points.size(); ++i) cr->line_to(s.points[i].first, s.points[i].second);
        }
        if (TabGroupPatterns::isFilled(pattern)) {
            cr->fill();
        } else {
            cr->set_line_width(line);
            cr->stroke();
        }
    });
}

// The pattern is the overlay's main child and the content lies above it, so the pattern shows
// behind. The content has to be measured, as the drawing area asks for no size of its own. With no
// pattern to show, the content itself is returned unwrapped.
Gtk::Widget* withColorPattern(Gtk::Widget& content, const std::string& colorHex, bool enabled, double opacity,
                              double cornerRadius) {
    auto pattern = TabGroupPatterns::forHex(colorHex);
    if (!enabled || pattern == TabGroupPattern::none) return &content;
    auto* overlay = Gtk::make_managed<Gtk::Overlay>();
    overlay->set_child(*Gtk::make_managed<TabGroupPatternView>(pattern, colorHex, opacity, 7, 0.75, cornerRadius));
    overlay->add_overlay(content);
    overlay->set_measure_overlay(content, true);
    return overlay;
}

} // namespace orvane
