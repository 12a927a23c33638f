/*
 * Lays out two child widgets side by side or stacked and lets a pointer drag change the share each
 * one gets. A press near the divider arms the gesture, the first movement calls beginDrag, and the
 * drag's offset becomes a temporary ratio that size_allocate_vfunc and snapshot_vfunc both read
 * through effectiveRatio. endDrag then stores that ratio and passes it to the owner's callback.
 * While one child is zoomed, it gets the whole length and the band is hidden.
 */
#include "workspace/views/ResizableDualAxisSplitView.h"

#include "platform/OrvaneNotificationCenter.h"
#include "workspace/PaneDrag.h"
#include "workspace/views/PaneViewSupport.h"

#include <algorithm>
#include <cmath>

namespace orvane {

ResizableDualAxisSplitView::ResizableDualAxisSplitView(SplitDirection axis, PaneGeometry::SplitLimits limits)
    : Glib::ObjectBase("OrvaneSplitView"), axis_(axis), limits_(limits) {
    set_overflow(Gtk::Overflow::HIDDEN);
    set_hexpand(true);
    set_vexpand(true);
    band_.add_css_class("orvane-split-band");
    band_.set_parent(*this);
    updateBand();
    // The gesture sits on the split itself so that its coordinates do not move with the band.
    gesture_ = Gtk::GestureDrag::create();
    gesture_->set_button(GDK_BUTTON_PRIMARY);
    // The gesture covers both children too, so a press away from the divider is denied and left to
    // them. With length 800 and a clamped ratio of 0.5 the divider is at 400, and a hit area of 8
    // then accepts presses from 395.5 to 404.5.
    gesture_->signal_drag_begin().connect(life_.guard([this](double x, double y) {
        double thickness = limits_.hitAreaThickness;
        double p = length() * PaneGeometry::clampRatio(ratio_, limits_);
        double along = axis_ == SplitDirection::horizontal ? x : y;
        pressedInBand_ = zoomed_ < 0 && std::abs(along - p) <= thickness / 2 + 0.5;
        if (!pressedInBand_) {
            gesture_->set_state(Gtk::EventSequenceState::DENIED);
            return;
        }
        gesture_->set_state(Gtk::EventSequenceState::CLAIMED);
    }));
    gesture_->signal_drag_update().connect(life_.guard([this](double dx, double dy) {
        if (!pressedInBand_) return;
        double delta = axis_ == SplitDirection::horizontal ? dx : dy;
        if (!dragging_) {
            if (delta == 0) return; // a click without movement starts nothing
            beginDrag();
        }
        updateDrag(delta);
    }));
    gesture_->signal_drag_end().connect(life_.guard([this](double, double) {
        pressedInBand_ = false;
        endDrag();
    }));
    // A cancelled sequence keeps the ratio reached so far, just as a release does. If both signals
    // arrive, the second finds dragging_ false and endDrag returns at once.
    gesture_->signal_cancel().connect(life_.guard([this](Gdk::EventSequence*) {
        pressedInBand_ = false;
        endDrag();
    }));
    add_controller(gesture_);
}

ResizableDualAxisSplitView::~ResizableDualAxisSplitView() {
    life_.end();
    // Taken away mid-drag (its pane closed): the other panes still hear that the drag is over.
    if (dragging_)
        Glib::signal_idle().connect_once([] { OrvaneNotificationCenter::shared().post(PaneNotifications::splitResizeDidEnd); });
    if (first_) first_->unparent();
    if (second_) second_->unparent();
    band_.unparent();
}

void ResizableDualAxisSplitView::updateBand() {
    bool h = axis_ == SplitDirection::horizontal;
    band_.set_orientation(h ? Gtk::Orientation::VERTICAL : Gtk::Orientation::HORIZONTAL);
    band_.set_cursor(Gdk::Cursor::create(h ? "col-resize" : "row-resize"));
    setAccessibleLabel(band_, h ? "Pane divider, side by side" : "Pane divider, stacked");
    // With the band hidden during zoom, its resize cursor cannot appear over the child that fills
    // the view.
    band_.set_child_visible(zoomed_ < 0);
}

void ResizableDualAxisSplitView::setAxis(SplitDirection axis) {
    if (axis == axis_) return;
    axis_ = axis;
    updateBand();
    queue_allocate();
}

void ResizableDualAxisSplitView::setSplitRatio(double ratio) {
    if (ratio == ratio_) return;
    ratio_ = ratio;
    // During a drag the new value is stored but not shown, since effectiveRatio reads dragRatio_,
    // and endDrag then overwrites it.
    if (!dragging_) queue_allocate();
}

void ResizableDualAxisSplitView::setDividerColor(const Gdk::RGBA& color) {
    dividerColor_ = color;
    queue_draw();
}

void ResizableDualAxisSplitView::setChildren(Gtk::Widget& first, Gtk::Widget& second) {
    // This has to work for a plain swap too. With A and B shown, setChildren(B, A) first unparents
    // A, clears second_ because B sits there, and puts B in first_; the second step then finds an
    // empty slot and parents A again. If second_ were not cleared, that step would unparent B,
    // which first_ has just taken.
    auto adopt = life_.guard([this](Gtk::Widget*& slot, Gtk::Widget& child) {
        if (slot == &child) return;
        if (slot && slot->get_parent() == this) slot->unparent();
        if (child.get_parent() != this) detachFromParent(child);
        else if (first_ == &child) first_ = nullptr;
        else if (second_ == &child) second_ = nullptr;
        slot = &child;
        // Inserting before band_ keeps the band the last child. GTK picks later siblings first, so
        // the band's cursor wins where it overlaps a child.
        if (child.get_parent() != this) child.insert_before(*this, band_);
    });
    adopt(first_, first);
    adopt(second_, second);
    queue_resize();
}

void ResizableDualAxisSplitView::release(Gtk::Widget& child) {
    if (first_ == &child) first_ = nullptr;
    if (second_ == &child) second_ = nullptr;
    if (child.get_parent() == this) child.unparent();
    queue_resize();
}

void ResizableDualAxisSplitView::setZoomedChild(int index) {
    if (index == zoomed_) return;
    zoomed_ = index;
    updateBand();
    queue_allocate();
}

double ResizableDualAxisSplitView::length() const {
    return axis_ == SplitDirection::horizontal ? get_width() : get_height();
}

double ResizableDualAxisSplitView::effectiveRatio() const {
    return PaneGeometry::clampRatio(dragging_ ? dragRatio_ : ratio_, limits_);
}

void ResizableDualAxisSplitView::beginDrag() {
    if (dragging_) return;
    dragging_ = true;
    dragStartRatio_ = dragRatio_ = PaneGeometry::clampRatio(ratio_, limits_);
    OrvaneNotificationCenter::shared().post(PaneNotifications::splitResizeDidStart);
}

// GestureDrag reports the offset from the press point, not from the previous event, so each update
// starts from dragStartRatio_. Starting from dragRatio_ would count earlier movement again.
void ResizableDualAxisSplitView::updateDrag(double delta) {
    dragRatio_ = PaneGeometry::dragRatio(length(), dragStartRatio_, delta, limits_);
    queue_allocate();
}

void ResizableDualAxisSplitView::endDrag() {
    if (!dragging_) return;
    double written = dragRatio_;
    // ratio_ and dragging_ are settled before the callbacks run, so an owner that answers with
    // setSplitRatio and the same value meets its equality check and causes no further layout.
    ratio_ = written;
    dragging_ = false;
    if (onRatioWritten) onRatioWritten(written);
    OrvaneNotificationCenter::shared().post(PaneNotifications::splitResizeDidEnd);
    if (onDragEnded) onDragEnded();
}

Gtk::SizeRequestMode ResizableDualAxisSplitView::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

// Along the axis the requests add up: minimums of 100 and 200 with a divider of 1 give 301. Across
// it the larger one, 200, is enough. An absent child counts as zero, while one hidden by zoom is
// still measured.
void ResizableDualAxisSplitView::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                               int& minimum_baseline, int& natural_baseline) const {
    minimum_baseline = natural_baseline = -1;
    bool along = (orientation == Gtk::Orientation::HORIZONTAL) == (axis_ == SplitDirection::horizontal);
    int mins[2] = {0, 0}, nats[2] = {0, 0};
    Gtk::Widget* kids[2] = {first_, second_};
    for (int i = 0; i < 2; ++i) {
        if (!kids[i]) continue;
        int mb, nb;
        kids[i]->measure(orientation, -1, mins[i], nats[i], mb, nb);
    }
    if (along) {
        minimum = mins[0] + mins[1] + static_cast<int>(limits_.dividerThickness);
        natural = nats[0] + nats[1] + static_cast<int>(limits_.dividerThickness);
    } else {
        minimum = std::max(mins[0], mins[1]);
        natural = std::max(nats[0], nats[1]);
    }
}

void ResizableDualAxisSplitView::size_allocate_vfunc(int width, int height, int) {
    bool h = axis_ == SplitDirection::horizontal;
    double L = h ? width : height;
    auto place = [&](Gtk::Widget& w, double start, double len) {
        int m, n, mb, nb;
        // GTK expects a widget to be measured before it is allocated. The results are dropped
        // because the ratio, not the child's request, decides the size.
        w.measure(h ? Gtk::Orientation::HORIZONTAL : Gtk::Orientation::VERTICAL, -1, m, n, mb, nb);
        w.measure(h ? Gtk::Orientation::VERTICAL : Gtk::Orientation::HORIZONTAL, -1, m, n, mb, nb);
        int s = static_cast<int>(std::lround(start));
        int l = std::max(static_cast<int>(std::lround(len)), 0);
        Gtk::Allocation a = h ? Gtk::Allocation(s, 0, l, height) : Gtk::Allocation(0, s, width, l);
        w.size_allocate(a, -1);
    };
    if (zoomed_ >= 0) {
        Gtk::Widget* shown = zoomed_ == 0 ? first_ : second_;
        Gtk::Widget* hidden = zoomed_ == 0 ? second_ : first_;
        // The hidden side stays mounted, so its terminal keeps running and its size stays put.
        if (hidden) hidden->set_child_visible(false);
        if (shown) {
            shown->set_child_visible(true);
            place(*shown, 0, L);
        }
        return;
    }
    if (first_) first_->set_child_visible(true);
    if (second_) second_->set_child_visible(true);
    auto lay = PaneGeometry::layout(L, effectiveRatio(), limits_);
    if (first_) place(*first_, 0, lay.first);
    if (second_) place(*second_, L - lay.second, lay.second);
    place(band_, lay.dividerAt - limits_.hitAreaThickness / 2, limits_.hitAreaThickness);
}

void ResizableDualAxisSplitView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (first_) snapshot_child(*first_, snapshot);
    if (second_) snapshot_child(*second_, snapshot);
    if (zoomed_ < 0 && dividerColor_.get_alpha() > 0) {
        bool h = axis_ == SplitDirection::horizontal;
        // Using the same length and ratio as the allocation keeps the line on the gap between the
        // children. It is centred on dividerAt: 400 with a thickness of 2 fills 399 to 401.
        auto lay = PaneGeometry::layout(length(), effectiveRatio(), limits_);
        float t = static_cast<float>(limits_.dividerThickness);
        float p = static_cast<float>(lay.dividerAt - limits_.dividerThickness / 2);
        graphene_rect_t r;
        if (h)
            graphene_rect_init(&r, p, 0, t, static_cast<float>(get_height()));
        else
            graphene_rect_init(&r, 0, p, static_cast<float>(get_width()), t);
        snapshot->append_color(dividerColor_, &r);
    }
    snapshot_child(band_, snapshot);
}

} // namespace orvane
