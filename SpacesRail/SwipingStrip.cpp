/*
 * Lays out panels in a row and slides them by a position kept in the model. While a move runs,
 * each frame writes a new position; the model announces it, the strip's subscription queues an
 * allocation, and that allocation places the panels. It also writes the strip's width back to the
 * model. The model is held by reference and must outlive the strip.
 */
#include "SwipingStrip.h"

#include <algorithm>
#include <cmath>

namespace spacesrail {

SwipingStrip::SwipingStrip(RailSwipeModel& model) : model_(model) {
    set_overflow(Gtk::Overflow::HIDDEN);
    set_hexpand(true);
    set_vexpand(true);
    token_ = model_.subscribe([this](double) { queue_allocate(); });
}

SwipingStrip::~SwipingStrip() {
    model_.unsubscribe(token_);
    if (tick_) remove_tick_callback(tick_);
    for (auto* p : panels_) p->unparent();
}

void SwipingStrip::setPanels(const std::vector<Gtk::Widget*>& panels) {
    for (auto* p : panels_)
        if (std::ranges::find(panels, p) == panels.end()) p->unparent();
    for (auto* p : panels)
        if (p->get_parent() != this) p->set_parent(*this);
    panels_ = panels;
    queue_allocate();
}

double SwipingStrip::shift(double position, double width, int scale) {
    double s = std::max(scale, 1);
    // At scale 2, position 0.3333 and width 100 give -66.66 device pixels, rounded to -67, so the
    // shift is -33.5.
    return std::round(-position * width * s) / s;
}

void SwipingStrip::railMove(double to, std::function<void()> done) {
    moveFrom_ = model_.position();
    moveTo_ = to;
    // Zero means the clock starts at the next frame. A callback that is already running reads
    // these same fields, so it takes over the new move.
    moveStart_ = 0;
    completed_ = false;
    done_ = std::move(done);
    if (tick_) return;
    tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
        auto now = clock->get_frame_time();
        if (!moveStart_) moveStart_ = now;
        double t = (now - moveStart_) / 1e6;
        auto step = RailSpring::step(t);
        model_.setPosition(step ? moveFrom_ + (moveTo_ - moveFrom_) * step->done : moveTo_);
        // Runs done once, at the first frame from 0.28 s on; the spring itself goes on until about
        // 0.41 s.
        if ((!step || step->isLogicallyComplete) && !completed_) {
            completed_ = true;
            if (auto done = std::move(done_)) done();
        }
        if (step) return true;
        tick_ = 0;
        return false;
    });
}

Gtk::SizeRequestMode SwipingStrip::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void SwipingStrip::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                 int& minimumBaseline, int& naturalBaseline) const {
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
    for (auto* p : panels_) {
        if (!p->get_visible()) continue;
        int min = 0, nat = 0, mb = 0, nb = 0;
        p->measure(orientation, forSize, min, nat, mb, nb);
        // Panels lie side by side but each takes the whole strip: the strip is as big as one.
        minimum = std::max(minimum, min);
        natural = std::max(natural, nat);
    }
}

void SwipingStrip::size_allocate_vfunc(int width, int height, int) {
    model_.width = std::max(width, 1);
    double x0 = shift(model_.position(), width, get_scale_factor());
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        auto* p = panels_[i];
        // A hidden panel still takes up its slot, because x comes from the index.
        if (!p->get_visible()) continue;
        double x = x0 + static_cast<double>(i) * width;
        // Panels far out of view get no place, so they cost no drawing.
        if (x + width < -width || x > 2.0 * width) {
            // With width 260 and position 0, the fourth panel lies at 780, beyond 520, and is
            // parked at -2600.
            p->size_allocate(Gtk::Allocation(-10 * width, 0, width, height), -1);
            continue;
        }
        p->size_allocate(Gtk::Allocation(static_cast<int>(std::lround(x)), 0, width, height), -1);
    }
}

} // namespace spacesrail
