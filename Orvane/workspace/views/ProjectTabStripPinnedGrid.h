#pragma once

#include "workspace/ProjectTabStripPinnedTiles.h"

#include <gtkmm.h>

namespace orvane {

// The pinned tiles of one space, laid out by PinnedTilesLayout at the sidebar's width.
class PinnedTilesGrid : public Gtk::Widget {
public:
    PinnedTilesGrid();
    ~PinnedTilesGrid() override;
    void append(Gtk::Widget& child);
    void remove(Gtk::Widget& child);

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    std::size_t count() const;
    PinnedTilesLayout layout_;
};

} // namespace orvane
