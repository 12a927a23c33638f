/*
 * Keeps one terminal widget for each session in a table keyed by session id, and moves that widget
 * between the containers that show it. Lookups go through entryFor, which first drops the views of
 * sessions that are gone and then finds or builds the wanted one. A container takes the widget out
 * of its previous box, appends it to itself and points the session's focus and surface hooks at
 * it. The table has no lock, so all of this has to stay on one thread.
 */
#include "terminal/views/GhosttyTerminalView.h"

#include "platform/OrvaneNotificationCenter.h"
#include "terminal/GhosttyApp.h"
#include "terminal/GhosttySession.h"
#include "terminal/TerminalProcessServices.h"
#include "terminal/views/CanvasPaneSurfaceView.h"
#include "terminal/views/GhosttyNSView.h"

#include <map>

namespace orvane {
namespace {

// A session's pane view: VTE's, or the canvas engine's for a tab that draws with it.
struct ViewEntry {
    // Weak, so the table never keeps a session alive. Its expiry is what tells sweep to delete the
    // view.
    std::weak_ptr<GhosttySession> session;
    // The widget and the surface view are two base-class pointers to the one object that vte or
    // canvas also points to. Exactly one of those two is set, so testing vte is enough to choose.
    Gtk::Widget* widget;
    GhosttySurfaceView* surfaceView;
    GhosttyNSView* vte;         // absent on the canvas engine
    CanvasPaneSurfaceView* canvas; // absent on VTE
};

std::map<UUID, ViewEntry>& views() {
    static std::map<UUID, ViewEntry> table;
    return table;
}

// The views are made with plain new and not as managed widgets, so the table owns them and this is
// where they are deleted.
void sweep() {
    for (auto it = views().begin(); it != views().end();) {
        if (it->second.session.expired()) {
            // The widget leaves its box before it is deleted, so the box holds no child that is
            // gone.
            if (auto* parent = it->second.widget->get_parent())
                if (auto* box = dynamic_cast<Gtk::Box*>(parent)) box->remove(*it->second.widget);
            delete it->second.widget;
            it = views().erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

// Needs a live session, since its id is the key. The returned reference stays good while other
// entries are added, because a map does not move its elements, but a later call may erase the
// entry once its session has expired.
static const ViewEntry& entryFor(const std::shared_ptr<GhosttySession>& session) {
    // Live views take each new configuration the application builds.
    static const auto themeObserver = GhosttyApp::shared().addConfigObserver([](const GhosttyConfig& config) {
        for (auto& [id, entry] : views()) {
            // An expired entry stays in the table until the next sweep, so it is skipped here.
            if (entry.session.expired()) continue;
            if (entry.vte) entry.vte->applyConfig(config);
            else entry.canvas->applyConfig(config);
        }
    });
    (void)themeObserver;
    // Set only when no player is there yet, so one installed earlier is kept.
    if (!SystemBeep::player)
        SystemBeep::player = [] {
            if (auto* display = gdk_display_get_default()) gdk_display_beep(display);
        };
    // Runs before the lookup, so an entry left by a dead session is never handed out, even for an
    // equal id.
    sweep();
    auto it = views().find(session->id());
    if (it != views().end()) return it->second;
    // The one place the engine is chosen: the tab's engine, fixed when the tab was made.
    if (CanvasPaneSurfaceView::wantedFor(session)) {
        auto* view = new CanvasPaneSurfaceView(session);
        return views()[session->id()] = {session, view, view, nullptr, view};
    }
    auto* view = new GhosttyNSView(session);
    return views()[session->id()] = {session, view, view, view, nullptr};
}

// Builds the view if the session has none yet, so a mere question can create a widget.
GhosttyNSView* GhosttyTerminalView::viewFor(const std::shared_ptr<GhosttySession>& session) {
    return entryFor(session).vte;
}

std::optional<std::string> GhosttyTerminalView::selectedText(const std::shared_ptr<GhosttySession>& session) {
    auto& e = entryFor(session);
    return e.vte ? e.vte->selectedText() : e.canvas->selectedText();
}

void GhosttyTerminalView::copy(const std::shared_ptr<GhosttySession>& session) {
    auto& e = entryFor(session);
    if (e.vte) e.vte->performCopy();
    else e.canvas->performCopy();
}

void GhosttyTerminalView::paste(const std::shared_ptr<GhosttySession>& session) {
    auto& e = entryFor(session);
    if (e.vte) e.vte->performPaste();
    else e.canvas->performPaste();
}

// No view is touched here. The new configuration reaches them through the observer that entryFor
// registers on its first call.
void GhosttyTerminalView::applyThemeChange() {
    GhosttyApp::shared().applyThemeChange();
}

GhosttyTerminalView::GhosttyTerminalView(const std::shared_ptr<GhosttySession>& session,
                                         std::function<void()> onTap)
    : Gtk::Box(Gtk::Orientation::VERTICAL), onTap_(std::move(onTap)) {
    set_hexpand(true);
    set_vexpand(true);
    set_overflow(Gtk::Overflow::HIDDEN);
    adopt(session);
}

GhosttyTerminalView::~GhosttyTerminalView() {
    // The terminal view stays with its session.
    if (widget_ && widget_->get_parent() == this) remove(*widget_);
}

void GhosttyTerminalView::setSession(const std::shared_ptr<GhosttySession>& session) {
    if (session_.lock() == session) return;
    // Another container may have adopted the widget since, so it is removed only while this box is
    // still its parent.
    if (widget_ && widget_->get_parent() == this) remove(*widget_);
    view_ = nullptr;
    widget_ = nullptr;
    adopt(session);
}

// The latest container to adopt a session wins: it takes the widget from the previous box and
// replaces the tap and focus handlers set before.
void GhosttyTerminalView::adopt(const std::shared_ptr<GhosttySession>& session) {
    session_ = session;
    const auto& entry = entryFor(session);
    view_ = entry.vte;
    widget_ = entry.widget;
    // A GTK widget has one parent at a time, so it must leave the old box before it can be
    // appended here.
    if (auto* parent = widget_->get_parent()) {
        if (auto* box = dynamic_cast<Gtk::Box*>(parent)) box->remove(*widget_);
    }
    if (entry.vte) entry.vte->onTap = onTap_;
    else entry.canvas->onTap = onTap_;
    append(*widget_);
    GhosttySurfaceView* surfaceView = entry.surfaceView;
    session->surfaceContext().nsView = surfaceView;
    // The handler is stored in the session itself, so a strong pointer in it would keep the
    // session alive for good.
    std::weak_ptr<GhosttySession> weak = session;
    Gtk::Widget* widget = widget_;
    session->focusHandler = [weak, surfaceView, widget] {
        // Focus is taken only while the session lives, still names this view as its own, and the
        // widget sits in a window.
        if (auto s = weak.lock(); s && s->surfaceContext().nsView == surfaceView && widget->get_root())
            surfaceView->takeFocus();
    };
    // Entering a window makes the surface when the session has started.
    if (session->isStarted() && !session->surface()) session->createSurface(surfaceView);
}

} // namespace orvane
