#pragma once

#include "platform/ui/OrvaneGtk.h"
#include <gtkmm.h>

#include "workspace/SplitNode.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace orvane {

class WebBrowserViewModel;

// Web pages are drawn by the browser area, which installs its view maker here; the page view
// lives as long as its model, so a pane only borrows it.
struct PaneContentViews {
    static std::function<Gtk::Widget*(const std::shared_ptr<WebBrowserViewModel>&)> webPage;
};
// The view of a pane that is not a terminal: its web page, or a card naming its drawing file.
Gtk::Widget* makeOtherPaneView(const SplitNode::PaneContent& content);

// A plain container that screen readers see as a group.
Gtk::Box* makeGroupBox(Gtk::Orientation orientation);
// Removes a widget from whatever container of the pane area holds it.
void detachFromParent(Gtk::Widget& widget);
// Reads a dropped pane payload without blocking the main loop (a drag from this process is
// written by the main loop itself); done gets the raw bytes, or none when nothing could be read.
void readDroppedPane(const Glib::RefPtr<Gdk::Drop>& drop, std::function<void(std::optional<std::string>)> done);
// The pane area's styles, installed once per display.
void installPaneStyles();

// Makes a view's handlers do nothing once the view begins to go away. GTK still emits signals
// while a widget is taken apart (a gesture's cancel and end, a pointer's leave, unmap), and by
// then the view's own members are gone; a timer or idle callback may also outlive it. A view
// wraps every handler that uses `this` in guard() and keeps this as its last member (destroyed
// first), or calls end() first in its destructor.
class ViewLifetime {
public:
    ViewLifetime() = default;
    ViewLifetime(const ViewLifetime&) = delete;
    ViewLifetime& operator=(const ViewLifetime&) = delete;
    ~ViewLifetime() { end(); }

    void end() { *alive_ = false; }
    bool alive() const { return *alive_; }
    // A handler that returns a default value (false for a signal's "handled") once the view is gone.
    template <class F> auto guard(F f) const {
        return [alive = std::weak_ptr<bool>(alive_), f = std::move(f)](auto&&... args) {
            using R = decltype(f(std::forward<decltype(args)>(args)...));
            auto a = alive.lock();
            if (!a || !*a) {
                if constexpr (std::is_void_v<R>) return;
                else return R{};
            }
            return f(std::forward<decltype(args)>(args)...);
        };
    }

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orvane
