/*
 * Paints the parts of sidebar rows that carry marks or move: an icon plate, a row body with a
 * connection accent, and a turning chevron. Setters store the state and ask for a redraw, and
 * snapshot_vfunc paints from that state. Motion is computed from the time since a start stamp,
 * while a tick callback just requests frames until it is over. The plate and the chevron parent
 * their image by hand and have to unparent it when they are disposed. The last state of each
 * chevron key lives in a map shared by the process, so a remade chevron can turn from it.
 */
#include "workspace/views/ProjectSidebarRows.h"
#include "shell/OrvaneIcons.h"
#include "workspace/views/ProjectTabStripMarks.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace orvane {

namespace {

// When no settings object exists, animations count as on.
bool animationsOn() {
    auto settings = Gtk::Settings::get_default();
    return !settings || settings->property_gtk_enable_animations().get_value();
}

// Judges the theme by its text colour: light text means a dark background. White text sums to 3
// and black to 0, so 1.5 is the middle.
bool darkAppearance(Gtk::Widget& widget) {
    auto fg = widget.get_style_context()->get_color();
    return fg.get_red() + fg.get_green() + fg.get_blue() > 1.5;
}

// A circle with an outline in the window's background colour, so it reads over the plate's edge.
void dot(const Cairo::RefPtr<Cairo::Context>& cr, double cx, double cy, double diameter, const RGBA& fill,
         const RGBA& outline) {
    // The outline is a larger disc painted first, with the fill covering its middle. A diameter of
    // 7 gives a fill of radius 3.5 on a disc of radius 5.
    cr->arc(cx, cy, diameter / 2 + 1.5, 0, 2 * M_PI);
    cr->set_source_rgba(outline.r, outline.g, outline.b, outline.a);
    cr->fill();
    cr->arc(cx, cy, diameter / 2, 0, 2 * M_PI);
    cr->set_source_rgba(fill.r, fill.g, fill.b, fill.a);
    cr->fill();
}

constexpr RGBA orange{1.0, 0.58, 0.0, 1};

} // namespace

void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r) {
    // Begins a fresh sub-path, or cairo would draw a line from the current point to the first arc.
    // The four arcs run clockwise from the top right, and cairo joins them with the straight
    // sides. The radius must not exceed half the shorter side.
    cr->begin_new_sub_path();
    cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
    cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
    cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
    cr->arc(x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cr->close_path();
}

// The text function is kept as long as the widget and called for each query, so it must capture
// values, or things that live as long. An empty result returns false, which means this widget
// shows no tooltip.
void setQueriedTooltip(Gtk::Widget& widget, std::function<std::string()> text) {
    widget.set_has_tooltip(true);
    widget.signal_query_tooltip().connect(
        [text = std::move(text)](int, int, bool, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
            auto words = text();
            if (words.empty()) return false;
            tooltip->set_text(words);
            return true;
        },
        false);
}

// The step response of an underdamped spring: 0 at the start, running towards 1 and possibly a
// little past it on the way.
SidebarSpring::Step SidebarSpring::at(double seconds) const {
    if (seconds <= 0) return {0, false};
    double omega = 2 * M_PI / response;
    // A damping of 1 would make the square root below zero and the division by it infinite, so it
    // is held just under 1.
    double zeta = std::clamp(damping, 0.0, 0.999);
    double omegaD = omega * std::sqrt(1 - zeta * zeta);
    // The envelope of the swing decides when it ends. With the defaults it falls below 0.002 after
    // about 0.21 seconds.
    double decay = std::exp(-zeta * omega * seconds);
    double value = 1 - decay * (std::cos(omegaD * seconds) + zeta / std::sqrt(1 - zeta * zeta) * std::sin(omegaD * seconds));
    // At rest once what is left of the swing cannot be seen.
    if (decay < 0.002) return {1, true};
    return {value, false};
}

LeadingIconBox::LeadingIconBox() {
    add_css_class("orvane-icon-box");
    set_layout_manager(Gtk::BinLayout::create());
    set_size_request(26, 26);
    set_valign(Gtk::Align::CENTER);
    image_.set_pixel_size(14);
    image_.set_halign(Gtk::Align::CENTER);
    image_.set_valign(Gtk::Align::CENTER);
    image_.add_css_class("orvane-tab-icon");
    // The image is a member and this widget is no container, so the image is parented by hand and
    // needs a matching unparent.
    image_.set_parent(*this);
    // A hidden widget needs no frames. The pulse's start time stays, so a later draw still finds
    // the right moment of the pulse.
    signal_unmap().connect([this] {
        if (tick_) remove_tick_callback(tick_);
        tick_ = 0;
    });
    // A row dropped by its list is disposed before this object is deleted: let the icon go then.
    signal_destroy().connect([this] { image_.unparent(); });
}

// Covers deletion while the C widget still exists. Unparenting an image that has no parent does
// nothing, so it does no harm if destroy already did it.
LeadingIconBox::~LeadingIconBox() {
    if (GTK_IS_WIDGET(gobj())) image_.unparent();
}

void LeadingIconBox::setUnread(bool unread) {
    if (unread == unread_) return;
    unread_ = unread;
    queue_draw();
    if (!unread || !animationsOn()) return;
    // Three pulses when the dot appears, then it rests.
    pulseStart_ = g_get_monotonic_time();
    // A running callback reads pulseStart_ afresh on each frame, so the pulses start over without
    // a second callback.
    if (tick_) return;
    // Six half pulses of 0.22 seconds make 1.32 seconds of frames. Returning false removes the
    // callback, so tick_ is cleared with it.
    tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        queue_draw();
        if ((g_get_monotonic_time() - pulseStart_) / 1e6 < 6 * 0.22) return true;
        tick_ = 0;
        return false;
    });
}

void LeadingIconBox::setMedia(bool capturing) {
    if (capturing == media_) return;
    media_ = capturing;
    queue_draw();
}

void LeadingIconBox::setProjectDot(std::optional<RGBA> color, const std::string& projectName) {
    if (color == project_) return;
    project_ = color;
    if (color) setQueriedTooltip(*this, [projectName] { return projectName; });
    queue_draw();
}

void LeadingIconBox::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    // The icon is drawn first, so the marks lie over it.
    snapshot_child(image_, snapshot);
    if (!unread_ && !media_ && !project_) return;
    // On a plate 26 wide the top marks are centred at (25, 1). With its outline the media dot
    // reaches x = 30, inside the drawing bounds that end at 32.
    double w = get_width(), h = get_height();
    // The marks reach a little past the plate's corners.
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(-6.f, -6.f, static_cast<float>(w + 12), static_cast<float>(h + 12));
    auto cr = snapshot->append_cairo(&bounds);
    bool dark = darkAppearance(*this);
    RGBA plate = dark ? RGBA{0.16, 0.17, 0.2, 1} : RGBA{1, 1, 1, 1};
    if (unread_) {
        roundedRect(cr, 0.75, 0.75, w - 1.5, h - 1.5, 6);
        cr->set_source_rgba(orange.r, orange.g, orange.b, 1);
        cr->set_line_width(1.5);
        cr->stroke();
        // A mark that appeared with animations off has no start time; 99 seconds lies far beyond
        // the last pulse.
        double t = pulseStart_ ? (g_get_monotonic_time() - pulseStart_) / 1e6 : 99;
        double scale = animationsOn() ? UnreadDot::scaleAt(t) : 1.0;
        cr->arc(w + 3 - 4, -3 + 4, 4 * scale, 0, 2 * M_PI);
        cr->set_source_rgba(orange.r, orange.g, orange.b, 1);
        cr->fill();
    }
    // The media dot has the same centre as the unread dot and is painted after it. A tab that is
    // both shows the red dot, and the orange ring still tells of the notification.
    if (media_) dot(cr, w + 2.5 - 3.5, -2.5 + 3.5, 7, {1.0, 0.23, 0.19, 1}, plate);
    if (project_) dot(cr, w + 2 - 3.5, h + 2 - 3.5, 7, *project_, plate);
}

SidebarRowBody::SidebarRowBody() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8) {}

void SidebarRowBody::setAccent(const std::string& label, std::optional<RGBA> color) {
    if (label == label_ && color == color_) return;
    label_ = label;
    color_ = color;
    // The cached text layout belongs to the old label. The next draw makes a new one.
    layout_.reset();
    queue_draw();
}

// Moves each channel part of the way to white or black for contrast. A channel of 0.36 becomes
// 0.36 + 0.25 × 0.64 = 0.52 in the dark appearance and 0.36 × 0.72 = 0.26 in the light one.
RGBA SidebarRowBody::ink(const RGBA& color, bool dark) {
    double t = dark ? 0.25 : 0.28, target = dark ? 1.0 : 0.0;
    return {color.r + t * (target - color.r), color.g + t * (target - color.g), color.b + t * (target - color.b), 1};
}

void SidebarRowBody::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    // The row's children are painted first, so the accent lies over them.
    Gtk::Box::snapshot_vfunc(snapshot);
    if (!color_ || label_.empty()) return;
    double w = get_width(), h = get_height();
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0.f, 0.f, static_cast<float>(w), static_cast<float>(h));
    auto cr = snapshot->append_cairo(&bounds);
    const auto& c = *color_;
    // The bar at the trailing edge, with its glow.
    double barX = w - 3 - 2, barY = (h - 14) / 2;
    // The glow is two larger, fainter shapes beneath the bar, the wider first: 6 × 18 at about
    // 0.12 opacity, then 4 × 16 at 0.175.
    for (int i = 2; i >= 1; --i) {
        roundedRect(cr, barX - i, barY - i, 2 + 2 * i, 14 + 2 * i, 1 + i);
        cr->set_source_rgba(c.r, c.g, c.b, 0.35 / (i + 1));
        cr->fill();
    }
    roundedRect(cr, barX, barY, 2, 14, 1);
    cr->set_source_rgba(c.r, c.g, c.b, 0.6);
    cr->fill();
    if (!layout_) {
        layout_ = create_pango_layout(label_);
        Pango::FontDescription font;
        font.set_size(static_cast<int>(7 * PANGO_SCALE));
        font.set_weight(Pango::Weight::BOLD);
        layout_->set_font_description(font);
        auto attrs = Pango::AttrList();
        auto spacing = Pango::Attribute::create_attr_letter_spacing(static_cast<int>(0.6 * PANGO_SCALE));
        attrs.insert(spacing);
        layout_->set_attributes(attrs);
    }
    int lw = 0, lh = 0;
    layout_->get_pixel_size(lw, lh);
    auto i = ink(c, darkAppearance(*this));
    cr->set_source_rgba(i.r, i.g, i.b, 1);
    // The text ends 10 pixels from the edge and the glow begins 7 pixels from it, which leaves 3
    // pixels between them at any label width.
    cr->move_to(w - 10 - lw, 1.5);
    layout_->show_in_cairo_context(cr);
}

namespace {
// The state each chevron key last showed, so its next chevron can turn from there.
std::map<std::string, bool>& shownStates() {
    static std::map<std::string, bool> states;
    return states;
}
} // namespace

// A chevron starts at rest, with 0 degrees for unfolded and -90 for folded. Any turn from an
// earlier state waits until it is mapped.
SidebarChevron::SidebarChevron(const std::string& key, bool expanded, int pixelSize, SidebarSpring spring)
    : key_(key), spring_(spring) {
    set_layout_manager(Gtk::BinLayout::create());
    // Clicks pass through to the button or row that holds the chevron.
    set_can_target(false);
    image_.set_from_icon_name(OrvaneIcons::iconName("chevron.down"));
    image_.set_pixel_size(pixelSize);
    image_.set_parent(*this);
    signal_destroy().connect([this] { release(); });
    to_ = from_ = expanded ? 0 : -90;
    // Shown again (new, or a kept row put back) while its key last showed the other state: turn.
    signal_map().connect([this] {
        auto& states = shownStates();
        bool expanded = to_ == 0;
        if (auto it = states.find(key_); it != states.end() && it->second != expanded) turnFrom(it->second ? 0 : -90);
        states[key_] = expanded;
    });
}

SidebarChevron::~SidebarChevron() {
    if (GTK_IS_WIDGET(gobj())) release();
}

// May run twice, from destroy and from the destructor. Clearing tick_ and unparenting an image
// already free make the second run harmless.
void SidebarChevron::release() {
    if (tick_) remove_tick_callback(tick_);
    tick_ = 0;
    image_.unparent();
}

void SidebarChevron::setExpanded(bool expanded) {
    double target = expanded ? 0 : -90;
    shownStates()[key_] = expanded;
    if (target == to_) return;
    // The angle is read before the target changes, so a fold reversed halfway starts from where
    // the chevron stands instead of jumping.
    double now = angle();
    to_ = target;
    turnFrom(now);
}

// Expects to_ to hold the new target already. With animations off, from_ takes the target's value
// and the next draw shows it at rest.
void SidebarChevron::turnFrom(double degrees) {
    from_ = degrees;
    if (!animationsOn()) {
        from_ = to_;
        queue_draw();
        return;
    }
    start_ = g_get_monotonic_time();
    if (tick_) return;
    tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        queue_draw();
        if (!spring_.at((g_get_monotonic_time() - start_) / 1e6).done) return true;
        from_ = to_;
        tick_ = 0;
        return false;
    });
}

// Halfway through a fold from 0 to -90 a spring value of 0.5 gives -45. With equal ends, or before
// any turn has started, the target is the answer.
double SidebarChevron::angle() const {
    if (from_ == to_ || !start_) return to_;
    auto step = spring_.at((g_get_monotonic_time() - start_) / 1e6);
    return step.done ? to_ : from_ + (to_ - from_) * step.value;
}

void SidebarChevron::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    // The last transform applies to the child first: the centre is moved to the origin, turned
    // there and moved back. Turning alone would swing the icon around the widget's corner.
    float cx = get_width() / 2.f, cy = get_height() / 2.f;
    snapshot->save();
    graphene_point_t centre = GRAPHENE_POINT_INIT(cx, cy);
    gtk_snapshot_translate(snapshot->gobj(), &centre);
    gtk_snapshot_rotate(snapshot->gobj(), static_cast<float>(angle()));
    graphene_point_t back = GRAPHENE_POINT_INIT(-cx, -cy);
    gtk_snapshot_translate(snapshot->gobj(), &back);
    snapshot_child(image_, snapshot);
    snapshot->restore();
}

} // namespace orvane
