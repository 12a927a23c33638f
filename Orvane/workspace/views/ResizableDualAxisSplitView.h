#pragma once

#include "workspace/PaneGeometry.h"
#include "foundation/TabKind.h"

#include "workspace/views/PaneViewSupport.h"
#include <gtkmm.h>

#include <functional>

namespace orvane {

// Two children side by side (horizontal) or stacked (vertical) at a ratio, with a thin divider
// line and a wider invisible band that drags it. During a drag only this view's own ratio
// changes; the bound ratio is written once, when the drag ends.
class ResizableDualAxisSplitView : public Gtk::Widget {
public:
    explicit ResizableDualAxisSplitView(SplitDirection axis, PaneGeometry::SplitLimits limits = {});
    ~ResizableDualAxisSplitView() override;

    void setAxis(SplitDirection axis);
    SplitDirection axis() const { return axis_; }
    // The bound ratio; drawn clamped, never written back.
    void setSplitRatio(double ratio);
    double splitRatio() const { return ratio_; }
    // Re-parents the two children into this view.
    void setChildren(Gtk::Widget& first, Gtk::Widget& second);
    Gtk::Widget* first() const { return first_; }
    Gtk::Widget* second() const { return second_; }
    void release(Gtk::Widget& child);
    // -1: both shown; 0 or 1: that child fills the view, the other stays mounted but hidden.
    void setZoomedChild(int index);
    // The divider's colour (clear by default).
    void setDividerColor(const Gdk::RGBA& color);
    bool isDragging() const { return dragging_; }
    double effectiveRatio() const;

    std::function<void(double)> onRatioWritten;
    std::function<void()> onDragEnded;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                       int& minimum_baseline, int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    double length() const;
    void beginDrag();
    void updateDrag(double delta);
    void endDrag();
    void updateBand();

    SplitDirection axis_;
    PaneGeometry::SplitLimits limits_;
    double ratio_ = 0.5;
    Gtk::Widget* first_ = nullptr;
    Gtk::Widget* second_ = nullptr;
    Gtk::Separator band_;
    int zoomed_ = -1;
    Gdk::RGBA dividerColor_{0, 0, 0, 0};
    bool pressedInBand_ = false;
    bool dragging_ = false;
    double dragRatio_ = 0, dragStartRatio_ = 0;
    Glib::RefPtr<Gtk::GestureDrag> gesture_;
    ViewLifetime life_; // last: its handlers stop before the members go
};

} // namespace orvane
