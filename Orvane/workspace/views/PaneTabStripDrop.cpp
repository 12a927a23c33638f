/*
 * Lets a tab strip accept a dragged pane and ask for it to be broken out into a tab. Entering and
 * leaving the strip report a hover state through the main queue. A drop reads the payload
 * asynchronously, posts the break request for its leaf, then finishes the drop and clears the
 * hover.
 */
#include "workspace/views/PaneTabStripDrop.h"

#include "platform/MainQueue.h"
#include "platform/OrvaneNotificationCenter.h"
#include "workspace/PaneDrag.h"
#include "workspace/views/PaneViewSupport.h"

namespace orvane {

namespace {
void targeted(const std::shared_ptr<std::function<void(bool)>>& onTarget, bool value) {
    // One turn later, as the strip redraws its hint.
    MainQueue::async([onTarget, value] {
        if (*onTarget) (*onTarget)(value);
    });
}
} // namespace

void installPaneTabStripDrop(Gtk::Widget& strip, std::function<void(bool)> onTargetChange) {
    // Queued calls may run after a handler has returned, so they all share ownership of this one
    // callback, which may also be empty.
    auto onTarget = std::make_shared<std::function<void(bool)>>(std::move(onTargetChange));
    auto target = Gtk::DropTargetAsync::create(Gdk::ContentFormats::create(PaneTransfer::contentType),
                                               Gdk::DragAction::MOVE);
    target->signal_drag_enter().connect(
        [onTarget](const Glib::RefPtr<Gdk::Drop>&, double, double) {
            targeted(onTarget, true);
            return Gdk::DragAction::MOVE;
        },
        false);
    target->signal_drag_leave().connect([onTarget](const Glib::RefPtr<Gdk::Drop>&) { targeted(onTarget, false); },
                                        false);
    target->signal_drop().connect(
        [onTarget](const Glib::RefPtr<Gdk::Drop>& drop, double, double) {
            // The callback keeps drop alive until the payload has arrived, since it can only be
            // finished then.
            readDroppedPane(drop, [onTarget, drop](std::optional<std::string> payload) {
                auto transfer = payload ? PaneTransfer::decode(*payload) : std::nullopt;
                if (transfer)
                    OrvaneNotificationCenter::shared().post(PaneNotifications::paneBreakRequested, transfer->leafID);
                // A missing or undecodable payload posts nothing and finishes with no action, so
                // the source is not told of a move.
                drop->finish(transfer ? Gdk::DragAction::MOVE : Gdk::DragAction(0));
                targeted(onTarget, false);
            });
            return true;
        },
        false);
    strip.add_controller(target);
}

} // namespace orvane
