#include "terminal/views/GhosttyTerminalView.h"

#include "platform/OrvaneNotificationCenter.h"
#include "terminal/GhosttyApp.h"
#include "terminal/GhosttySession.h"
#include "terminal/TerminalProcessServices.h"
#include "terminal/views/GhosttyNSView.h"

#include <map>

namespace orvane {
namespace {

struct ViewEntry {
    std::weak_ptr<GhosttySession> session;
    GhosttyNSView* view;
};

std::map<UUID, ViewEntry>& views() {
    static std::map<UUID, ViewEntry> table;
    return table;
}

void sweep() {
    for (auto it = views().begin(); it != views().end();) {
        if (it->second.session.expired()) {
            if (auto* parent = it->second.view->get_parent())
                if (auto* box = dynamic_cast<Gtk::Box*>(parent)) box->remove(*it->second.view);
            delete it->second.view;
            it = views().erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

GhosttyNSView* GhosttyTerminalView::viewFor(const std::shared_ptr<GhosttySession>& session) {
    // Live views take each new configuration the application builds.
    static const auto themeObserver = GhosttyApp::shared().addConfigObserver([](const GhosttyConfig& config) {
        for (auto& [id, entry] : views())
            if (!entry.session.expired()) entry.view->applyConfig(config);
    });
    (void)themeObserver;
    if (!SystemBeep::player)
        SystemBeep::player = [] {
            if (auto* display = gdk_display_get_default()) gdk_display_beep(display);
        };
    sweep();
    auto it = views().find(session->id());
    if (it != views().end()) return it->second.view;
    auto* view = new GhosttyNSView(session);
    views()[session->id()] = {session, view};
    return view;
}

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
    if (view_ && view_->get_parent() == this) remove(*view_);
}

void GhosttyTerminalView::setSession(const std::shared_ptr<GhosttySession>& session) {
    if (session_.lock() == session) return;
    if (view_ && view_->get_parent() == this) remove(*view_);
    view_ = nullptr;
    adopt(session);
}

void GhosttyTerminalView::adopt(const std::shared_ptr<GhosttySession>& session) {
    session_ = session;
    view_ = viewFor(session);
    if (auto* parent = view_->get_parent()) {
        if (auto* box = dynamic_cast<Gtk::Box*>(parent)) box->remove(*view_);
    }
    view_->onTap = onTap_;
    append(*view_);
    session->surfaceContext().nsView = view_;
    std::weak_ptr<GhosttySession> weak = session;
    GhosttyNSView* view = view_;
    session->focusHandler = [weak, view] {
        if (auto s = weak.lock(); s && s->surfaceContext().nsView == view && view->get_root())
            view->takeFocus();
    };
    // Entering a window makes the surface when the session has started.
    if (session->isStarted() && !session->surface()) session->createSurface(view_);
}

} // namespace orvane
