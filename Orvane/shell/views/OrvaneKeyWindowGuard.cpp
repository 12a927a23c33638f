#include "shell/views/OrvaneKeyWindowGuard.h"

#include "platform/MainQueue.h"
#include "shell/KeyWindowRestore.h"
#include "shell/OrvaneWindowLifecycle.h"
#include "shell/views/MainWindow.h"
#include "terminal/TerminalDiagnostics.h"

namespace orvane {
namespace {

bool isSheet(Gtk::Window* w) {
    return w->get_modal() && w->get_transient_for() != nullptr;
}

bool isMinimized(Gtk::Window* w) {
    auto toplevel = std::dynamic_pointer_cast<Gdk::Toplevel>(w->get_surface());
    return toplevel &&
           (toplevel->get_state() & Gdk::Toplevel::State::MINIMIZED) == Gdk::Toplevel::State::MINIMIZED;
}

// A window handle is only used while the application still lists the window.
Gtk::Window* listed(Gtk::Application& app, GtkWindow* handle) {
    if (!handle) return nullptr;
    for (auto* w : app.get_windows())
        if (w->gobj() == handle) return w;
    return nullptr;
}

} // namespace

OrvaneKeyWindowGuard& OrvaneKeyWindowGuard::shared() {
    static OrvaneKeyWindowGuard guard;
    return guard;
}

void OrvaneKeyWindowGuard::install(Gtk::Application& app) {
    if (app_) return;
    app_ = &app;
    for (auto* w : app.get_windows())
        watch(w);
    app.signal_window_added().connect([this](Gtk::Window* w) { watch(w); });
    // A window that left the application can no longer be key.
    app.signal_window_removed().connect([](Gtk::Window* w) { OrvaneWindowLifecycle::unregister(w->gobj()); });
}

void OrvaneKeyWindowGuard::watch(Gtk::Window* window) {
    GtkWindow* handle = window->gobj();
    window->property_is_active().signal_changed().connect([this, window, handle] {
        if (window->is_active()) {
            OrvaneWindowLifecycle::setKeyWindow(handle);
            return;
        }
        GtkWindow* parent = window->get_transient_for() ? window->get_transient_for()->gobj() : nullptr;
        // The toolkit finishes its own hand-over of focus first.
        MainQueue::async([this, handle, parent] { restoreIfNeeded(handle, parent ? parent : handle); });
    });
}

void OrvaneKeyWindowGuard::restoreIfNeeded(GtkWindow* lost, GtkWindow* preferred) {
    if (!app_) return;
    auto windows = app_->get_windows();
    KeyWindowSituation s;
    Gtk::Window* still = listed(*app_, lost);
    // With no application-wide "active" state here, the application counts as in front when
    // the window that lost focus went away (a dialog closed) rather than another program
    // taking the focus from a window that is still shown.
    s.applicationActive = !still || !still->get_visible();
    std::vector<Gtk::Window*> hosts;
    for (auto* w : windows) {
        if (w->is_active()) {
            s.hasKeyWindow = true;
            OrvaneWindowLifecycle::setKeyWindow(w->gobj());
        }
        if (w->get_modal() && w->get_visible()) s.hasModalWindow = true;
        if (isSheet(w)) continue;
        KeyWindowCandidate c;
        c.handle = w->gobj();
        c.title = w->get_title();
        c.miniaturized = isMinimized(w);
        c.visible = w->get_visible() && !c.miniaturized;
        c.canBecomeKey = w->get_can_focus() && w->get_sensitive();
        for (auto* other : windows)
            if (isSheet(other) && other->get_transient_for() == w) c.sheetVisible = other->get_visible();
        s.windows.push_back(c);
        hosts.push_back(w);
        if (dynamic_cast<MainWindow*>(w)) s.mainWindow = w->gobj();
    }
    s.preferred = preferred;
    if (!s.hasKeyWindow) {
        // Focus left our windows altogether.
        OrvaneWindowLifecycle::setKeyWindow(nullptr);
    }
    auto plan = planKeyWindowRestore(s);
    for (const auto& note : plan.notes)
        TerminalDiagnostics::log().note(note);
    for (const void* host : plan.endSheetOn)
        for (auto* other : windows)
            if (isSheet(other) && !other->get_visible() && other->get_transient_for() &&
                other->get_transient_for()->gobj() == host)
                other->destroy();
    if (auto* target = listed(*app_, static_cast<GtkWindow*>(const_cast<void*>(plan.restoreTo))))
        target->present();
}

} // namespace orvane
