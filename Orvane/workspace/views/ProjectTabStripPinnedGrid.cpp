/*
 * A container widget that places its visible children in the frames computed by PinnedTilesLayout.
 * Height follows width: measuring asks the layout for the height at a given width, and allocation
 * asks it for the frames at the final one. Both pass the same count of visible children, so hidden
 * tiles take no slot and the two passes agree.
 */
#include "workspace/views/ProjectTabStripPinnedGrid.h"

#include <cmath>

namespace orvane {

PinnedTilesGrid::PinnedTilesGrid() {
    set_overflow(Gtk::Overflow::HIDDEN);
    // A panel dropped from the deck is disposed before this object is deleted: the tiles go then.
    signal_destroy().connect([this] {
        while (auto* child = get_first_child()) child->unparent();
    });
}

PinnedTilesGrid::~PinnedTilesGrid() {
    // Children already removed by the destroy handler leave this loop nothing to do.
    if (!GTK_IS_WIDGET(gobj())) return;
    while (auto* child = get_first_child()) child->unparent();
}

void PinnedTilesGrid::append(Gtk::Widget& child) {
    // A null next sibling puts the child last; this call also sets its parent.
    gtk_widget_insert_before(child.gobj(), gobj(), nullptr);
    queue_resize();
}

void PinnedTilesGrid::remove(Gtk::Widget& child) {
    if (child.get_parent() != this) return;
    child.unparent();
    queue_resize();
}

std::size_t PinnedTilesGrid::count() const {
    std::size_t n = 0;
    for (auto* c = get_first_child(); c; c = c->get_next_sibling())
        if (c->get_visible()) ++n;
    return n;
}

Gtk::SizeRequestMode PinnedTilesGrid::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }

void PinnedTilesGrid::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                    int& minimumBaseline, int& naturalBaseline) const {
    minimumBaseline = naturalBaseline = -1;
    auto n = count();
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        // Any width will do: the layout picks the count per row from it.
        minimum = n ? static_cast<int>(layout_.minimumWidth) : 0;
        natural = minimum;
        return;
    }
    // Without a given width, the height is that of a row width holding three preferred tiles and
    // two gaps.
    double width = forSize > 0 ? forSize : layout_.preferredWidth * 3 + layout_.spacing * 2;
    // Rounded up so that a fractional height does not cut the last row.
    minimum = natural = static_cast<int>(std::ceil(layout_.size(width, n).second));
}

void PinnedTilesGrid::size_allocate_vfunc(int width, int, int) {
    auto frames = layout_.frames(width, count());
    std::size_t i = 0;
    for (auto* c = get_first_child(); c; c = c->get_next_sibling()) {
        // The frame index advances only for visible children, which keeps it in step with count().
        if (!c->get_visible() || i >= frames.size()) continue;
        const auto& f = frames[i++];
        int x = static_cast<int>(std::round(f.x));
        // Both edges are rounded, not the width, so errors don't add up. For x 33.4 and width 33.4
        // the tile spans 33 to 67, while a rounded width would end it at 66.
        int w = static_cast<int>(std::round(f.x + f.width)) - x;
        // A child is never given less than it asks for.
        int minW = 0, natW = 0, minH = 0, natH = 0, b1 = 0, b2 = 0;
        c->measure(Gtk::Orientation::HORIZONTAL, -1, minW, natW, b1, b2);
        // Height is measured at the width the child will really get, which may be above its
        // frame's.
        c->measure(Gtk::Orientation::VERTICAL, std::max(w, minW), minH, natH, b1, b2);
        c->size_allocate(Gtk::Allocation(x, static_cast<int>(f.y), std::max(w, minW),
                                         std::max(static_cast<int>(f.height), minH)),
                         -1);
    }
}

} // namespace orvane
