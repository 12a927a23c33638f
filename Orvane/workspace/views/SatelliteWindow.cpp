/*
 * Moves panes out of project tabs into top-level windows of their own and hands them back when
 * those windows close. detachPane takes a pane or a whole tab from its owner and queues adopt,
 * which builds the window and records it in the detached() table. Closing the window offers the
 * content to the registered homes through sendHome, and the entry goes once a home accepts or the
 * terminal's process has ended. recall and sendAllHome use that same close path.
 */
#include "workspace/views/SatelliteWindow.h"

#include "platform/MainQueue.h"
#include "terminal/GhosttySession.h"
#include "terminal/views/GhosttyTerminalView.h"
#include "workspace/ProjectTab.h"
#include "workspace/views/PaneViewSupport.h"

#include <gdk/x11/gdkx.h>
#include <X11/Xlib.h>

#include <map>

namespace orvane {

namespace {

// The window is held as a raw pointer, so its owner has to call unregisterHome before destroying
// it. A higher order means a later registration.
struct Home {
    Gtk::Window* window;
    SatelliteWindow::HomeHandler handler;
    long order;
};

struct Detached {
    PaneDetach::Ticket ticket;
    SplitNode::PaneContent content;
    // Set only when the whole tab was detached. For a single extracted pane it is null, because
    // the tab stays with its owner.
    std::shared_ptr<ProjectTab> tab;
    std::optional<UUID> homeID;
    Gtk::Window* window = nullptr;
};

std::map<UUID, Home>& homes() {
    static std::map<UUID, Home> table;
    return table;
}
std::map<UUID, Detached>& detached() {
    static std::map<UUID, Detached> table;
    return table;
}
long nextOrder = 0;

// Places the window 40 points right of and below the anchor's centre (X11 only; elsewhere the
// compositor places it).
void placeNear(Gtk::Window& window, Gtk::Window* anchor, int width, int height) {
    if (!anchor) return;
    auto* display = window.get_display()->gobj();
    if (!GDK_IS_X11_DISPLAY(display)) return;
    auto* anchorSurface = anchor->get_surface() ? anchor->get_surface()->gobj() : nullptr;
    auto* surface = window.get_surface() ? window.get_surface()->gobj() : nullptr;
    if (!anchorSurface || !surface) return;
    Display* x = gdk_x11_display_get_xdisplay(display);
    Window anchorXID = gdk_x11_surface_get_xid(anchorSurface);
    Window root;
    int ax = 0, ay = 0;
    unsigned aw = 0, ah = 0, border = 0, depth = 0;
    if (!XGetGeometry(x, anchorXID, &root, &ax, &ay, &aw, &ah, &border, &depth)) return;
    int rx = 0, ry = 0;
    Window child;
    // XGetGeometry gives a position relative to the parent, which may be a window manager's frame,
    // so the corner is translated to root coordinates.
    XTranslateCoordinates(x, anchorXID, root, 0, 0, &rx, &ry, &child);
    // An anchor of 1200 by 800 at (100, 100) and a window of 760 by 500 give px = 100 + 600 - 380
    // + 40 = 360 and py = 100 + 400 - 250 + 40 = 290.
    int px = rx + static_cast<int>(aw) / 2 - width / 2 + 40;
    int py = ry + static_cast<int>(ah) / 2 - height / 2 + 40;
    XMoveWindow(x, gdk_x11_surface_get_xid(surface), px, py);
    XFlush(x);
}

// Detached windows are added to the application too, so the active window can be one of them; in
// that case no home counts as frontmost.
Gtk::Window* frontmostHomeWindow() {
    if (auto* app = dynamic_cast<Gtk::Application*>(Gio::Application::get_default().get()))
        if (auto* active = app->get_active_window())
            for (auto& [id, home] : homes())
                if (home.window == active) return active;
    return nullptr;
}

// Asks the pane's own home first, then the home in the active window, then all homes from newest
// to oldest, and stops at the first handler that returns true. The groups overlap, so a handler
// that refused can be asked again within the same call.
bool sendHome(const Detached& d) {
    std::vector<const Home*> order;
    if (d.homeID)
        if (auto it = homes().find(*d.homeID); it != homes().end()) order.push_back(&it->second);
    if (auto* front = frontmostHomeWindow())
        for (auto& [id, home] : homes())
            if (home.window == front) order.push_back(&home);
    std::vector<const Home*> rest;
    for (auto& [id, home] : homes()) rest.push_back(&home);
    std::sort(rest.begin(), rest.end(), [](const Home* a, const Home* b) { return a->order > b->order; });
    order.insert(order.end(), rest.begin(), rest.end());
    for (auto* home : order)
        if (home->handler && home->handler(d.ticket, d.content, d.tab)) return true;
    return false;
}

// Content without a session never counts as ended, so a web or canvas pane that no home takes
// keeps its window open as well.
bool contentHasEnded(const SplitNode::PaneContent& content) {
    auto* s = content.session();
    return s && s->childExited();
}

} // namespace

std::optional<UUID> SatelliteWindow::homeOf(const Gtk::Window& window) {
    for (auto& [id, home] : homes())
        if (home.window == &window) return id;
    return std::nullopt;
}

UUID SatelliteWindow::registerHome(Gtk::Window& window, HomeHandler handler) {
    UUID id = UUID::random();
    homes()[id] = {&window, std::move(handler), ++nextOrder};
    return id;
}

void SatelliteWindow::unregisterHome(const UUID& homeID) {
    homes().erase(homeID);
}

void SatelliteWindow::adopt(SplitNode::PaneContent content, PaneDetach::Ticket ticket, std::shared_ptr<ProjectTab> tab,
                            std::optional<UUID> homeID) {
    installPaneStyles();
    UUID id = UUID::random();
    bool large = content.webModel() || content.canvasModel();
    int width = large ? 1000 : 760, height = large ? 720 : 500;
    auto* window = new Gtk::Window();
    window->set_title(ticket.title);
    window->set_default_size(width, height);
    window->set_size_request(420, 280);
    // Its own title bar, so that it can be closed with no window manager's frame too.
    window->set_titlebar(*Gtk::make_managed<Gtk::HeaderBar>());
    Gtk::Widget* body = nullptr;
    auto session = std::dynamic_pointer_cast<GhosttySession>(content.sessionPtr());
    if (session) {
        body = Gtk::make_managed<GhosttyTerminalView>(session);
    } else {
        body = makeOtherPaneView(content);
    }
    window->set_child(*body);
    setAccessibleLabel(*window, ticket.title);
    detached()[id] = {std::move(ticket), std::move(content), std::move(tab), homeID, window};

    window->signal_close_request().connect(
        [id, window] {
            auto it = detached().find(id);
            if (it == detached().end()) return false;
            // A running terminal is never dropped: with no home to take it, the window stays.
            if (!sendHome(it->second) && !contentHasEnded(it->second.content)) return true;
            detached().erase(id);
            // The window is still emitting its close signal at this point, so deleting it has to
            // wait for an idle turn.
            Glib::signal_idle().connect_once([window] { delete window; });
            return false;
        },
        false);
    Gtk::Window* anchor = nullptr;
    if (auto* app = dynamic_cast<Gtk::Application*>(Gio::Application::get_default().get())) {
        // Read before present(), while the window the user came from can still be the active one.
        anchor = app->get_active_window();
        app->add_window(*window);
    }
    window->signal_map().connect([window, anchor, width, height] { placeNear(*window, anchor, width, height); });
    window->present();
    if (session) {
        session->setVisible(true);
        session->requestFocus();
    }
}

// A tab without a split root has no focused leaf to offer, so the plan is made with nullopt
// instead.
bool SatelliteWindow::reinsert(const PaneDetach::Ticket& ticket, const SplitNode::PaneContent& content,
                               ProjectTab& sourceTab) {
    auto plan = PaneDetach::returnPlan(ticket, sourceTab.splitRoot ? std::optional<UUID>(sourceTab.focusedLeafID())
                                                                  : std::nullopt);
    if (plan.value != PaneDetach::Return::Case::reinsert) return false;
    return sourceTab.adoptReturningPane(content, plan.leafID, ticket.paneName);
}

bool SatelliteWindow::detachPane(const std::shared_ptr<ProjectTab>& tab, std::optional<UUID> leafID,
                                 std::optional<UUID> homeID,
                                 std::function<bool(const std::shared_ptr<ProjectTab>&)> takeTab) {
    if (!tab) return false;
    UUID leaf = leafID.value_or(tab->focusedLeafID());
    auto plan = PaneDetach::plan(*tab, leaf);
    if (plan.value == PaneDetach::Plan::Case::refuse) return false;
    auto found = tab->splitRoot->findLeaf(leaf);
    PaneDetach::Ticket ticket;
    ticket.sourceTabID = tab->id;
    ticket.kind = found->content.session() ? PaneDetach::Kind::terminal
                  : found->content.webModel() ? PaneDetach::Kind::web
                                              : PaneDetach::Kind::canvas;
    ticket.paneName = found->paneName;
    if (auto* s = found->content.session()) ticket.rootPath = s->workingDirectory.value_or("");
    ticket.title = found->paneName.value_or(tab->name);
    ticket.projectID = tab->projectID;
    ticket.taskID = tab->taskID;
    ticket.spaceID = tab->spaceID;
    ticket.scratch = tab->scratchState();
    SplitNode::PaneContent content = found->content;
    std::shared_ptr<ProjectTab> held;
    if (plan.value == PaneDetach::Plan::Case::wholeTab) {
        // takeTab has to remove the tab from its owner. A missing callback or a refusal ends the
        // call before anything is queued; otherwise held keeps the tab alive until adopt stores
        // it.
        if (!takeTab || !takeTab(tab)) return false;
        ticket.wasWholeTab = true;
        held = tab;
    } else {
        auto taken = tab->extractPane(leaf);
        if (!taken) return false;
        content = taken->content;
    }
    // One turn later, once the main window's views have let go of the pane.
    MainQueue::async([content, ticket, held, homeID] { adopt(content, ticket, held, homeID); });
    // True means the pane has been taken and its window is queued, not that it is open. Until
    // adopt runs, count() and the lookups by tab do not include it.
    return true;
}

int SatelliteWindow::sendAllHome() {
    // Closing can erase entries from detached(), which would invalidate a loop over it, so the
    // windows are collected first. The result counts the windows asked to close, including those
    // that stay open because no home took their pane.
    std::vector<Gtk::Window*> open;
    for (auto& [id, d] : detached()) open.push_back(d.window);
    int n = static_cast<int>(open.size());
    for (auto* w : open) w->close();
    return n;
}

bool SatelliteWindow::recall(const UUID& tabID) {
    for (auto& [id, d] : detached())
        if (d.ticket.sourceTabID == tabID) {
            // The close may erase the entry that d refers to, so the loop has to end here. True
            // means a window was found, not that a home took its pane.
            d.window->close();
            return true;
        }
    return false;
}

bool SatelliteWindow::focusIfDetached(const UUID& tabID) {
    for (auto& [id, d] : detached())
        if (d.ticket.sourceTabID == tabID) {
            d.window->present();
            return true;
        }
    return false;
}

std::vector<std::shared_ptr<ProjectTab>> SatelliteWindow::heldTabs() {
    std::vector<std::shared_ptr<ProjectTab>> out;
    for (auto& [id, d] : detached())
        if (d.tab) out.push_back(d.tab);
    return out;
}

std::size_t SatelliteWindow::count() {
    return detached().size();
}

// A pointer from this list is good only until that window's close is accepted, since the window is
// then deleted on an idle turn.
std::vector<Gtk::Window*> SatelliteWindow::windows() {
    std::vector<Gtk::Window*> out;
    for (auto& [id, d] : detached()) out.push_back(d.window);
    return out;
}

} // namespace orvane
