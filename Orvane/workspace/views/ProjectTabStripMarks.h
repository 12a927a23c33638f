#pragma once

// The small marks of the sidebar's rows: the sweeping bar of a working agent, the pulsing dot
// of an unread notification, the shortcut number shown while Alt is held and the thread drawn
// left of a worktree family's members. They only draw; the rows decide when they exist.
#include "platform/ui/OrvaneGtk.h"

#include <optional>

namespace orvane {

class AgentWorkingScanner : public Gtk::DrawingArea {
public:
    AgentWorkingScanner();
    // r, g, b in 0…1; the track is the tint at 16 %, the sweep fades out to both sides.
    void setTint(double r, double g, double b);
    // Where the highlight's centre is at a time into the sweep, for a bar of width w.
    static double sweepCentre(double width, double seconds, bool reduceMotion);
    static double segmentWidth(double width) { return std::max(0.3 * width, 20.0); }
    static constexpr double period = 1.6;

private:
    void draw(const Cairo::RefPtr<Cairo::Context>& cr, int w, int h);
    double r_ = 0.2, g_ = 0.47, b_ = 1.0;
    gint64 start_ = 0;
    guint tick_ = 0;
};

class UnreadDot : public Gtk::DrawingArea {
public:
    explicit UnreadDot(int size = 8);
    // Three pulses, then rest; run each time the dot is shown.
    void pulse();
    static double scaleAt(double seconds);

private:
    gint64 start_ = 0;
    guint tick_ = 0;
};

class ShortcutNumberBadge : public Gtk::Label {
public:
    ShortcutNumberBadge();
    // None hides the badge.
    void setNumber(std::optional<int> number);
};

class WorktreeThread : public Gtk::DrawingArea {
public:
    explicit WorktreeThread(bool isLast);
};

} // namespace orvane
