/*
 * Draws four small sidebar marks with Cairo. The two animated ones keep no animation state beyond
 * a start time: a frame-clock tick only queues redraws, and the draw function works out the
 * current look from the monotonic clock. Ticks are removed when the widget is unmapped, and with
 * GTK animations switched off none is started, so the same draw code yields a still picture. The
 * number badge and the thread change only through their inputs.
 */
#include "workspace/views/ProjectTabStripMarks.h"

#include <cmath>

namespace orvane {

namespace {

// With no default settings object this answers false, so motion stays on.
bool reducedMotion() {
    auto settings = Gtk::Settings::get_default();
    return settings && !settings->property_gtk_enable_animations().get_value();
}

} // namespace

AgentWorkingScanner::AgentWorkingScanner() {
    add_css_class("orvane-working-scanner");
    set_content_height(2);
    set_hexpand(true);
    set_can_target(false);
    set_draw_func(sigc::mem_fun(*this, &AgentWorkingScanner::draw));
    // The sweep runs only while the bar is on screen.
    signal_map().connect([this] {
        // Zero means not started: the first draw after mapping stores the time, so the sweep
        // begins at its left end whenever the bar reappears.
        start_ = 0;
        if (!reducedMotion())
            tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
                queue_draw();
                return true;
            });
    });
    signal_unmap().connect([this] {
        if (tick_) remove_tick_callback(tick_);
        tick_ = 0;
    });
}

void AgentWorkingScanner::setTint(double r, double g, double b) {
    if (r == r_ && g == g_ && b == b_) return;
    r_ = r, g_ = g, b_ = b;
    queue_draw();
}

// The centre runs from half a segment left of the bar to half a segment right of it, so the jump
// back happens out of sight. Width 100 gives a segment of 30 and a path from -15 to 115; at 0.8 s
// the phase is 0.5 and the centre 50.
double AgentWorkingScanner::sweepCentre(double width, double seconds, bool reduceMotion) {
    if (reduceMotion) return width / 2;
    auto s = segmentWidth(width);
    auto phase = std::fmod(std::max(0.0, seconds), period) / period;
    return -s / 2 + phase * (width + s);
}

void AgentWorkingScanner::draw(const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
    if (w <= 0 || h <= 0) return;
    auto now = g_get_monotonic_time();
    if (!start_) start_ = now;
    auto radius = h / 2.0;
    auto rounded = [&](double x, double width) {
        cr->begin_new_sub_path();
        cr->arc(x + width - radius, radius, radius, -M_PI / 2, M_PI / 2);
        cr->arc(x + radius, radius, radius, M_PI / 2, 3 * M_PI / 2);
        cr->close_path();
    };
    rounded(0, w);
    cr->save();
    // Preserving the path lets the same pill be filled as the track, while the clip keeps the
    // highlight's square ends inside the round ones.
    cr->clip_preserve();
    cr->set_source_rgba(r_, g_, b_, 0.16);
    cr->fill();
    auto s = segmentWidth(w);
    auto centre = sweepCentre(w, (now - start_) / 1e6, reducedMotion());
    auto gradient = Cairo::LinearGradient::create(centre - s / 2, 0, centre + s / 2, 0);
    gradient->add_color_stop_rgba(0, r_, g_, b_, 0);
    gradient->add_color_stop_rgba(0.5, r_, g_, b_, 1);
    gradient->add_color_stop_rgba(1, r_, g_, b_, 0);
    cr->set_source(gradient);
    cr->rectangle(centre - s / 2, 0, s, h);
    cr->fill();
    cr->restore();
}

UnreadDot::UnreadDot(int size) {
    add_css_class("orvane-unread-dot");
    set_content_width(size + 6);
    set_content_height(size + 6);
    set_valign(Gtk::Align::CENTER);
    set_can_target(false);
    set_draw_func([this, size](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        // Before the first pulse a time far past the end stands in, for which scaleAt gives the
        // resting size.
        double t = start_ ? (g_get_monotonic_time() - start_) / 1e6 : 99;
        // The second factor keeps the circle inside the widget. Size 8 in 14 units allows 1.75, so
        // the full 1.7 shows; size 10 in 16 is held to 1.6.
        double r = size / 2.0 * std::min(scaleAt(t), (std::min(w, h) / 2.0) / (size / 2.0));
        cr->set_source_rgba(1.0, 0.58, 0.0, 1);
        cr->arc(w / 2.0, h / 2.0, r, 0, 2 * M_PI);
        cr->fill();
    });
    signal_map().connect([this] { pulse(); });
    signal_unmap().connect([this] {
        if (tick_) remove_tick_callback(tick_);
        tick_ = 0;
    });
}

double UnreadDot::scaleAt(double seconds) {
    // 1, 1.7, 1, 1.7, 1, 1.7, 1: six eased steps of 0.22 s.
    constexpr double step = 0.22;
    if (seconds <= 0 || seconds >= 6 * step) return 1.0;
    int i = static_cast<int>(seconds / step);
    double f = (seconds - i * step) / step;
    // Quadratic ease in and out. At 0.33 s, i is 1 and f is 0.5, so eased is 0.5 and the scale is
    // halfway from 1.7 to 1.0, at 1.35.
    double eased = f < 0.5 ? 2 * f * f : 1 - std::pow(-2 * f + 2, 2) / 2;
    double from = i % 2 == 0 ? 1.0 : 1.7, to = i % 2 == 0 ? 1.7 : 1.0;
    return from + (to - from) * eased;
}

void UnreadDot::pulse() {
    if (reducedMotion()) return;
    start_ = g_get_monotonic_time();
    // A pulse during a pulse only moves the start time; the running tick carries on.
    if (tick_) return;
    tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        queue_draw();
        if ((g_get_monotonic_time() - start_) / 1e6 < 6 * 0.22) return true;
        // Returning false removes the callback, so the id is cleared first or unmap would remove
        // it a second time.
        tick_ = 0;
        return false;
    });
}

ShortcutNumberBadge::ShortcutNumberBadge() {
    add_css_class("orvane-shortcut-badge");
    set_valign(Gtk::Align::CENTER);
    set_visible(false);
}

void ShortcutNumberBadge::setNumber(std::optional<int> number) {
    if (number) {
        set_text(std::to_string(*number));
        setAccessibleLabel(*this, "Alt+" + std::to_string(*number));
    }
    set_visible(number.has_value());
}

WorktreeThread::WorktreeThread(bool isLast) {
    set_content_width(16);
    set_vexpand(true);
    set_can_target(false);
    set_draw_func([isLast](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        cr->set_source_rgba(1.0, 0.58, 0.0, 0.45);
        cr->set_line_width(1.2);
        cr->set_line_cap(Cairo::Context::LineCap::ROUND);
        // Past the frame's edges, so the threads of stacked rows join into one line.
        cr->move_to(6, -3);
        // The last row's line stops at the middle and forms a corner with the branch to the right:
        // in a row 30 high it ends at 15, otherwise at 33.
        cr->line_to(6, isLast ? h / 2.0 : h + 3.0);
        cr->move_to(6, h / 2.0);
        cr->line_to(w, h / 2.0);
        cr->stroke();
    });
}

} // namespace orvane
