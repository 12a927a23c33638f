/*
 * Carries a pane drag from the grip that starts it to the layer that receives it. PaneDragHandle
 * turns a press and a small movement into a GDK drag holding the leaf's payload. PaneDragShield
 * sits over a pane, turns pointer positions into drop zones and passes them to its Target hooks.
 * WebViewDragYield switches off the drop controllers of web views when the drag session becomes
 * active and restores them when it ends; install() ties it to that session. The recorded
 * controllers live in one process-wide list, so begin() and end() must come in pairs.
 */
#include "workspace/views/PaneDragShield.h"

#include "workspace/PaneDrag.h"
#include "workspace/views/PaneViewSupport.h"

#include <cmath>
#include <memory>
#include <vector>

namespace orvane {

PaneDragShield::PaneDragShield(Target target) : target_(std::move(target)) {
    add_css_class("orvane-drag-shield");
    set_hexpand(true);
    set_vexpand(true);
    set_visible(false);
    setAccessibleLabel(*this, "Pane drop target");
    auto drop = Gtk::DropTargetAsync::create(Gdk::ContentFormats::create(PaneTransfer::contentType),
                                             Gdk::DragAction::MOVE);
    drop->signal_accept().connect(
        life_.guard([this](const Glib::RefPtr<Gdk::Drop>& d) {
            // Both tests must pass: the target wants a drag now, and the drag offers the pane
            // content type. With no accepts hook only the type counts.
            return (!target_.accepts || target_.accepts()) &&
                   d->get_formats()->contain_mime_type(PaneTransfer::contentType);
        }),
        false);
    // Enter and motion share this handler, so the zone is reported from the first position on, not
    // only after the pointer moves.
    auto motion = life_.guard([this](const Glib::RefPtr<Gdk::Drop>&, double x, double y) {
        if (target_.zoneChanged) target_.zoneChanged(zoneAt(x, y));
        return Gdk::DragAction::MOVE;
    });
    drop->signal_drag_enter().connect(motion, false);
    drop->signal_drag_motion().connect(motion, false);
    drop->signal_drag_leave().connect(
        life_.guard([this](const Glib::RefPtr<Gdk::Drop>&) {
            if (target_.zoneChanged) target_.zoneChanged(std::nullopt);
        }),
        false);
    drop->signal_drop().connect(
        life_.guard([this](const Glib::RefPtr<Gdk::Drop>& d, double x, double y) {
            // The shield covers the pane exactly: its coordinates are the pane's.
            auto zone = zoneAt(x, y).value_or(SplitNode::DropZone::bottom);
            // The hint is cleared before the drop is handled, so it does not linger while the pane
            // moves.
            if (target_.zoneChanged) target_.zoneChanged(std::nullopt);
            // An async drop target leaves finishing the drop to its handler, so the drop hook
            // takes on that duty. Without a hook the drop is finished here with no action, which
            // tells the source that nothing was taken.
            if (target_.drop)
                target_.drop(d, zone);
            else
                d->finish(Gdk::DragAction(0));
            return true;
        }),
        false);
    add_controller(drop);
}

std::optional<SplitNode::DropZone> PaneDragShield::zoneAt(double x, double y) const {
    return SplitNode::calculateDropZone(x, y, get_width(), get_height());
}

void PaneDragShield::attach() {
    // A shield that is not in a widget tree has no pane to cover, so it stays hidden and
    // attached() stays false.
    if (!get_parent()) {
        detach();
        return;
    }
    set_visible(true);
}

void PaneDragShield::detach() {
    set_visible(false);
}

namespace {

// One web view and the drop controllers silenced on it, each with its earlier phase. The entry
// owns a reference to each controller. An initialised GWeakRef must not change address, which is
// why the list holds entries by pointer.
struct Held {
    GWeakRef view;
    std::vector<std::pair<GtkEventController*, GtkPropagationPhase>> targets;
};

std::vector<std::unique_ptr<Held>>& held() {
    static std::vector<std::unique_ptr<Held>> list;
    return list;
}

bool isDropTarget(GtkEventController* c) {
    return GTK_IS_DROP_TARGET(c) || GTK_IS_DROP_TARGET_ASYNC(c);
}

// A web view's own children are not visited: the view answers for them.
void collect(GtkWidget* widget, GType webViewType) {
    if (webViewType && g_type_is_a(G_OBJECT_TYPE(widget), webViewType)) {
        auto h = std::make_unique<Held>();
        GListModel* controllers = gtk_widget_observe_controllers(widget);
        for (guint i = 0, n = g_list_model_get_n_items(controllers); i < n; ++i) {
            auto* c = GTK_EVENT_CONTROLLER(g_list_model_get_item(controllers, i));
            // A controller already at GTK_PHASE_NONE is not recorded, as there is nothing to
            // silence or restore. Recorded ones keep the reference that g_list_model_get_item
            // returned; the others release it at once.
            if (isDropTarget(c) && gtk_event_controller_get_propagation_phase(c) != GTK_PHASE_NONE) {
                h->targets.emplace_back(c, gtk_event_controller_get_propagation_phase(c));
                gtk_event_controller_set_propagation_phase(c, GTK_PHASE_NONE);
            } else {
                g_object_unref(c);
            }
        }
        g_object_unref(controllers);
        // This return comes before g_weak_ref_init, so a dropped entry has no weak reference to
        // clear. Kept entries are cleared in end().
        if (h->targets.empty()) return;
        g_weak_ref_init(&h->view, widget);
        held().push_back(std::move(h));
        return;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        collect(child, webViewType);
}

} // namespace

void WebViewDragYield::begin() {
    // A second begin() while controllers are held does nothing, so a single end() undoes it.
    if (!held().empty()) return;
    // Looking the type up by name gives 0 until it has been registered; then no web view exists
    // and there is nothing to silence.
    GType webViewType = g_type_from_name("WebKitWebView");
    if (!webViewType) return;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0, n = g_list_model_get_n_items(toplevels); i < n; ++i) {
        auto* window = GTK_WIDGET(g_list_model_get_item(toplevels, i));
        collect(window, webViewType);
        g_object_unref(window);
    }
}

void WebViewDragYield::end() {
    for (auto& h : held()) {
        // This gives a strong reference or null, so the view can't disappear while its controllers
        // are being restored.
        auto* view = g_weak_ref_get(&h->view);
        for (auto& [controller, phase] : h->targets) {
            // A view that went away during the drag has nothing to take back.
            if (view) gtk_event_controller_set_propagation_phase(controller, phase);
            // The controller reference is released whether or not the view survived.
            g_object_unref(controller);
        }
        if (view) g_object_unref(view);
        g_weak_ref_clear(&h->view);
    }
    held().clear();
}

bool WebViewDragYield::isYielding() {
    return !held().empty();
}

void WebViewDragYield::install() {
    static bool installed = false;
    // Later calls return here, so the change handler is set only once by this function.
    if (installed) return;
    installed = true;
    PaneDragSessionState::setChangeHandler([](bool active) {
        if (active)
            begin();
        else
            end();
    });
}

void PaneDragHandle::attach(Gtk::Widget& handle, Hooks hooks) {
    struct State {
        Hooks hooks;
        bool pressed = false;
        GdkDrag* drag = nullptr;
        gulong finished = 0, cancelled = 0;
    };
    // The gesture and drag handlers share this state, which must last beyond attach() and through
    // a drag that goes on after the gesture has ended.
    auto state = std::make_shared<State>();
    state->hooks = std::move(hooks);
    auto gesture = Gtk::GestureDrag::create();
    gesture->set_button(GDK_BUTTON_PRIMARY);
    // The gesture's own handler uses this plain pointer; capturing the RefPtr there would make the
    // gesture keep itself alive.
    Gtk::GestureDrag* raw = gesture.get();
    Gtk::Widget* widget = &handle;

    auto setPressed = [state](bool on) {
        if (state->pressed == on) return;
        state->pressed = on;
        if (state->hooks.pressedChanged) state->hooks.pressedChanged(on);
    };
    gesture->signal_drag_begin().connect([setPressed](double, double) { setPressed(true); });
    gesture->signal_drag_end().connect([state, setPressed](double, double) {
        // Once a drag exists, the end of the gesture is not the end of the press state: the drag's
        // own ending clears it.
        if (!state->drag) setPressed(false);
    });
    gesture->signal_drag_update().connect([state, raw, widget, setPressed](double dx, double dy) {
        // A move of (1, 1) is about 1.41 pixels and waits; (2, 0) is exactly 2 and starts the
        // drag. A drag already running stops a second one.
        if (state->drag || !state->pressed || std::hypot(dx, dy) < threshold) return;
        auto payload = state->hooks.payload ? state->hooks.payload() : std::nullopt;
        // No payload means no drag yet; pressed stays set, so the next movement asks again.
        if (!payload) return;
        GtkWidget* w = widget->gobj();
        GtkNative* native = gtk_widget_get_native(w);
        if (!native) return;
        GdkSurface* surface = gtk_native_get_surface(native);
        GdkDevice* device = gtk_gesture_get_device(GTK_GESTURE(raw->gobj()));
        if (!surface || !device) return;
        // GDK wants the distance from the pointer's present position back to where the drag
        // started, in surface coordinates. With the press at 110 in the window, a surface offset
        // of 0 and the pointer now at 113, the horizontal value is 110 + 0 - 113 = -3.
        double sx = 0, sy = 0, px = 0, py = 0, nx = 0, ny = 0, x = 0, y = 0;
        raw->get_start_point(sx, sy);
        gtk_widget_translate_coordinates(w, GTK_WIDGET(native), sx, sy, &px, &py);
        gtk_native_get_surface_transform(native, &nx, &ny);
        gdk_surface_get_device_position(surface, device, &x, &y, nullptr);
        auto bytes = Glib::Bytes::create(payload->data(), payload->size());
        GdkContentProvider* content = gdk_content_provider_new_for_bytes(PaneTransfer::contentType, bytes->gobj());
        GdkDrag* drag = gdk_drag_begin(surface, device, content, GDK_ACTION_MOVE, std::round(px + nx - x),
                                       std::round(py + ny - y));
        g_object_unref(content);
        raw->set_state(Gtk::EventSequenceState::CLAIMED);
        if (!drag) {
            setPressed(false);
            return;
        }
        state->drag = drag;
        // The icon is the grip itself, held where the pointer took it.
        auto icon = Gtk::WidgetPaintable::create(*widget);
        gtk_drag_icon_set_from_paintable(drag, GDK_PAINTABLE(icon->gobj()), static_cast<int>(sx),
                                         static_cast<int>(sy));
        if (state->hooks.began) state->hooks.began();
        using Shared = std::shared_ptr<State>;
        // Both endings come through here, with success false for a cancel and true for a finished
        // drag. state->drag is nulled first, so a second signal finds nothing to do. The cancel
        // handler is disconnected before the finished one, since the latter's closure owns data.
        // Last, the reference returned by gdk_drag_begin is released.
        auto onEnd = +[](gpointer data, bool success) {
            Shared st = *static_cast<Shared*>(data); // outlives the handlers torn down below
            GdkDrag* d = st->drag;
            if (!d) return;
            st->drag = nullptr;
            g_signal_handler_disconnect(d, st->cancelled);
            g_signal_handler_disconnect(d, st->finished);
            gdk_drag_drop_done(d, success);
            if (st->hooks.ended) st->hooks.ended();
            if (st->pressed) {
                st->pressed = false;
                if (st->hooks.pressedChanged) st->hooks.pressedChanged(false);
            }
            g_object_unref(d);
        };
        // A static pointer lets the captureless C callbacks below reach the lambda.
        static decltype(onEnd) ending = onEnd;
        // One heap copy of the shared pointer serves both signals. Only the "dnd-finished" closure
        // has a destroy notify, so it is deleted once, when that handler goes.
        auto* data = new Shared(state);
        state->cancelled = g_signal_connect(drag, "cancel", G_CALLBACK(+[](GdkDrag*, GdkDragCancelReason, gpointer d) {
                                                ending(d, false);
                                            }),
                                            data);
        state->finished = g_signal_connect_data(
            drag, "dnd-finished", G_CALLBACK(+[](GdkDrag*, gpointer d) { ending(d, true); }), data,
            +[](gpointer d, GClosure*) { delete static_cast<Shared*>(d); }, GConnectFlags(0));
    });
    handle.add_controller(gesture);
}

} // namespace orvane
