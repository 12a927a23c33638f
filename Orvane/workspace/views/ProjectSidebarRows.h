#pragma once

// The parts of the sidebar's rows that draw themselves: the leading icon box with its marks,
// the row body that lays the connection accent over a row, and the turning chevron of project,
// group and family headers. Marks that are absent cost nothing: they are drawn, not made.
#include "platform/ui/OrvaneGtk.h"

#include <functional>
#include <optional>
#include <string>

namespace orvane {

// A rounded rectangle's path.
void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r);

// The tooltip is asked for when the pointer rests, not set on every change: setting a tooltip
// text makes the toolkit ask the display where the pointer is.
void setQueriedTooltip(Gtk::Widget& widget, std::function<std::string()> text);

// A spring of the given response and damping fraction from 0 to 1, as a closed formula of
// elapsed seconds; `done` once it has come to rest.
struct SidebarSpring {
    double response = 0.18, damping = 0.85;
    struct Step {
        double value = 1;
        bool done = true;
    };
    Step at(double seconds) const;
};

struct RGBA {
    double r = 0, g = 0, b = 0, a = 1;
    bool operator==(const RGBA&) const = default;
};

// The 26 × 26 plate of a tab's icon, with its marks: the orange ring and pulsing dot of an unread
// notification (on rows that are not active), the red dot of a tab capturing media and the
// project's colour dot.
class LeadingIconBox : public Gtk::Widget {
public:
    LeadingIconBox();
    ~LeadingIconBox() override;

    Gtk::Image& image() { return image_; }
    void setUnread(bool unread);
    void setMedia(bool capturing);
    void setProjectDot(std::optional<RGBA> color, const std::string& projectName);
    bool unreadShown() const { return unread_; }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    Gtk::Image image_;
    bool unread_ = false, media_ = false;
    std::optional<RGBA> project_;
    gint64 pulseStart_ = 0;
    guint tick_ = 0;
};

// A row's content: a horizontal box that lays a connection's accent over its trailing edge
// (a glowing bar and a small label in the corner).
class SidebarRowBody : public Gtk::Box {
public:
    SidebarRowBody();
    void setAccent(const std::string& label, std::optional<RGBA> color);
    // The accent's colours: SSH, tmux and the multiplexer.
    static RGBA sshColor() { return {44 / 255.0, 138 / 255.0, 134 / 255.0, 1}; }
    static RGBA tmuxColor() { return {199 / 255.0, 145 / 255.0, 52 / 255.0, 1}; }
    static RGBA mulvoColor() { return {0.36, 0.42, 0.62, 1}; }
    // The label's ink: the colour mixed with white in the dark appearance, with black in the light.
    static RGBA ink(const RGBA& color, bool dark);

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    std::string label_;
    std::optional<RGBA> color_;
    Glib::RefPtr<Pango::Layout> layout_;
};

// "chevron.down", turned −90° while folded; a change turns it with a spring. A chevron made for
// a key whose last chevron showed the other state turns from there, so rows that are remade on
// a fold still animate.
class SidebarChevron : public Gtk::Widget {
public:
    SidebarChevron(const std::string& key, bool expanded, int pixelSize, SidebarSpring spring = {});
    ~SidebarChevron() override;
    void setExpanded(bool expanded);
    // The angle in degrees now drawn.
    double angle() const;

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void turnFrom(double degrees);
    void release();
    std::string key_;
    Gtk::Image image_;
    SidebarSpring spring_;
    double from_ = 0, to_ = 0;
    gint64 start_ = 0;
    guint tick_ = 0;
};

} // namespace orvane
