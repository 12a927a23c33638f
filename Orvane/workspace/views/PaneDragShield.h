#pragma once

#include "workspace/SplitNode.h"

#include "workspace/views/PaneViewSupport.h"
#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>

namespace orvane {

// A transparent layer over a pane that takes a pane drag while one is under way, so that
// the pane's own content (a web page, a terminal) never sees or swallows it. It hands each
// drag step to its target and is out of the way of clicks the rest of the time.
class PaneDragShield : public Gtk::Box {
public:
    struct Target {
        std::function<bool()> accepts;
        std::function<void(std::optional<SplitNode::DropZone>)> zoneChanged;
        std::function<void(const Glib::RefPtr<Gdk::Drop>&, SplitNode::DropZone)> drop;
    };
    explicit PaneDragShield(Target target);

    // Over the pane, taking drags; then gone again.
    void attach();
    void detach();
    bool attached() const { return get_visible(); }

private:
    std::optional<SplitNode::DropZone> zoneAt(double x, double y) const;
    Target target_;
    ViewLifetime life_; // last: its handlers stop before the members go
};

// Web views give up their drop handling while a pane is dragged and take it back after.
struct WebViewDragYield {
    static void begin();
    static void end();
    // Ties begin and end to the start and end of every pane drag.
    static void install();
    static bool isYielding();
};

// A press on the handle that moves 2 pixels starts a pane drag carrying the leaf's transfer.
struct PaneDragHandle {
    struct Hooks {
        std::function<std::optional<std::string>()> payload; // none: no drag now
        std::function<void(bool pressed)> pressedChanged;
        std::function<void()> began;
        std::function<void()> ended;
    };
    static constexpr double threshold = 2.0;
    static void attach(Gtk::Widget& handle, Hooks hooks);
};

} // namespace orvane
