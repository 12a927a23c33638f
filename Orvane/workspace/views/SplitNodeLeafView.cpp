/*
 * Shows one leaf of a tab's split tree as a card: its terminal or other content fills an overlay,
 * with borders, close button, grip, badges and drop highlight above it and a status bar below. The
 * constructor wires the widgets once; update then takes in a newer leaf and context and derives
 * the zoom, split and closing flags, from which refreshChrome sets what shows, together with hover
 * and resize state. Changes go to the tab, held weakly, or out through the Actions callbacks.
 * Callbacks wrapped by life_.guard no longer reach the view once the destructor has called
 * life_.end.
 */
#include "workspace/views/SplitNodeLeafView.h"

#include "terminal/GhosttySession.h"
#include "terminal/patches/TerminalSurface.h"
#include "workspace/PaneDrag.h"
#include "workspace/PaneGeometry.h"
#include "workspace/PaneMenu.h"
#include "terminal/TerminalContextMenu.h"
#include "terminal/views/GhosttyNSView.h"
#include "terminal/views/GhosttyTerminalView.h"
#include "workspace/ProjectTab.h"
#include "workspace/views/PaneDragShield.h"
#include "workspace/views/PaneViewSupport.h"
#include "workspace/views/TerminalPaneView.h"
#include "projects/views/DevServerChip.h"
#include "workspace/PaneServerOpening.h"

#include <fmt/format.h>

#include <cmath>

namespace orvane {

namespace {

// Posted with a session's id as its object; each terminal pane compares that id with its own.
constexpr const char* devServersDidChange = "orvane.devServersDidChange";

// What the dev-server watcher reads of a terminal pane.
class PaneDevServerSource : public DevServerSource {
public:
    // The id is copied so that it can still be given once the session is gone.
    explicit PaneDevServerSource(const std::shared_ptr<GhosttySession>& session)
        : session_(session), id_(session->id()) {}
    UUID sessionID() const override { return id_; }
    // A lost session or a missing surface counts as pid 0, and anything not above 0 becomes no
    // pid.
    std::optional<pid_t> foregroundPID() const override {
        auto s = session_.lock();
        pid_t pid = s && s->surface() ? s->surface()->foregroundPID() : 0;
        return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
    }
    std::optional<std::string> historyText(std::size_t maxBytes) const override {
        auto s = session_.lock();
        if (!s) return std::nullopt;
        auto h = s->historyText(static_cast<std::int64_t>(maxBytes), "", false);
        return h ? std::optional<std::string>(h->text) : std::nullopt;
    }

private:
    // Weak, so that being watched for servers does not keep a closed terminal's session alive.
    std::weak_ptr<GhosttySession> session_;
    UUID id_;
};

// The watcher tells one listener; every pane's chip hears it through a notice.
void watchDevServers() {
    // Makes the listener go in once per process, at the first terminal pane. The flag has no lock,
    // so calls belong on the GTK main thread.
    static bool installed = false;
    if (installed) return;
    installed = true;
    // Captures nothing, so the listener does not depend on the pane that happened to install it.
    DevServerWatcher::shared().setOnChange([](const UUID& sessionID) {
        OrvaneNotificationCenter::shared().post(devServersDidChange, sessionID);
    });
}

void toggleClass(Gtk::Widget& w, const char* css, bool on) {
    if (on)
        w.add_css_class(css);
    else
        w.remove_css_class(css);
}

// Builds a menu model over the entries, registering each action in the group.
Glib::RefPtr<Gio::Menu> menuModel(const std::vector<PaneMenuEntry>& entries,
                                  const Glib::RefPtr<Gio::SimpleActionGroup>& group, int& counter) {
    // Items collect in a section that joins the menu at a divider or at the end, and only if it
    // holds something. A, divider, divider, B thus gives two sections with no empty one between
    // them.
    auto menu = Gio::Menu::create();
    auto section = Gio::Menu::create();
    for (auto& e : entries) {
        switch (e.kind) {
        case PaneMenuEntry::Kind::divider:
            if (section->get_n_items() > 0) menu->append_section(section);
            section = Gio::Menu::create();
            break;
        case PaneMenuEntry::Kind::submenu:
            // The submenu shares the group and the counter, so names stay unique: A, a submenu of
            // B and C, then D become item0 to item3.
            section->append_submenu(e.title, menuModel(e.entries, group, counter));
            break;
        case PaneMenuEntry::Kind::action: {
            std::string name = "item" + std::to_string(counter++);
            // Run once the menu has gone: closing the pane deletes the menu that holds the item.
            auto action = group->add_action(name, [perform = e.perform] {
                if (perform) Glib::signal_idle().connect_once(perform);
            });
            action->set_enabled(e.isEnabled);
            // The prefix must match the name under which showPaneMenu inserts the group, or the
            // item finds no action.
            section->append(e.title, "pane." + name);
            break;
        }
        }
    }
    if (section->get_n_items() > 0) menu->append_section(section);
    return menu;
}
} // namespace

// Overlay children stack in the order they are added, later ones on top, so the drop highlight and
// the shield lie above the grip and the close button. buildContent can later swap the overlay's
// main child without touching them or their handlers. The tab is kept weakly, so a view does not
// hold a closed tab.
SplitNodeLeafView::SplitNodeLeafView(std::weak_ptr<ProjectTab> tab, const SplitNode::LeafData& leaf,
                                     std::filesystem::path rootURL, Actions actions)
    : Gtk::Box(Gtk::Orientation::VERTICAL), tab_(std::move(tab)), leaf_(leaf), rootURL_(std::move(rootURL)),
      actions_(std::move(actions)),
      shield_({life_.guard([this] { return armedForDrop(); }), life_.guard([this](std::optional<SplitNode::DropZone> z) { setDropZone(z); }),
               life_.guard([this](const Glib::RefPtr<Gdk::Drop>& d, SplitNode::DropZone z) { performDrop(d, z); })}) {
    installPaneStyles();
    WebViewDragYield::install();
    add_css_class("orvane-pane-card");
    set_hexpand(true);
    set_vexpand(true);
    set_overflow(Gtk::Overflow::HIDDEN);
    overlay_.set_hexpand(true);
    overlay_.set_vexpand(true);
    append(overlay_);
    append(statusBar_);
    buildContent();

    for (auto* b : {&borderSync_, &borderMarked_}) {
        // The borders lie over the whole pane: as targets they would take the clicks meant for the
        // content.
        b->set_can_target(false);
        b->set_visible(false);
        overlay_.add_overlay(*b);
    }
    borderSync_.add_css_class("orvane-pane-border-sync");
    borderMarked_.add_css_class("orvane-pane-border-marked");

    close_.set_label("✕");
    close_.add_css_class("orvane-pane-close");
    close_.set_halign(Gtk::Align::START);
    close_.set_valign(Gtk::Align::START);
    close_.set_tooltip_text("Close Pane");
    setAccessibleLabel(close_, "Close Pane");
    close_.set_visible(false);
    close_.signal_clicked().connect(life_.guard([this] { closeThisPane(); }));
    overlay_.add_overlay(close_);

    // Six dots, three by two, in the grip's ink: the styles set its strength for each state.
    auto* dots = Gtk::make_managed<Gtk::DrawingArea>();
    dots->set_content_width(80);
    dots->set_content_height(12);
    dots->set_can_target(false);
    dots->set_draw_func([dots](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
        // The ink is inherited from the grip, and a change of it redraws the dots.
        Gdk::RGBA ink = dots->get_style_context()->get_color();
        if (ink.get_alpha() <= 0) return;
        cr->set_source_rgba(ink.get_red(), ink.get_green(), ink.get_blue(), ink.get_alpha());
        // The dots span 16 by 9.5, since 13 and 6.5 between the outer dots each gain a diameter of
        // 3; half of that is 8 and 4.75. In an area of 80 by 12 the corner is at 32 and, rounded
        // from 1.25, at 1.
        double x0 = std::round(width / 2.0 - 8), y0 = std::round(height / 2.0 - 4.75);
        for (double dy : {0.0, 6.5})
            for (double dx : {0.0, 6.5, 13.0}) {
                // Adding the radius turns a dot's corner into its centre: the first lies at 33.5,
                // 2.5 in that same area.
                cr->arc(x0 + dx + 1.5, y0 + dy + 1.5, 1.5, 0, 2 * M_PI);
                cr->fill();
            }
    });
    grip_.set_child(*dots);
    grip_.set_has_frame(false);
    grip_.add_css_class("orvane-pane-grip");
    grip_.set_halign(Gtk::Align::CENTER);
    grip_.set_valign(Gtk::Align::START);
    grip_.set_cursor(Gdk::Cursor::create("grab"));
    grip_.set_focus_on_click(false);
    setAccessibleLabel(grip_, "Move Pane");
    grip_.set_visible(false);
    // The payload is just this leaf's id, and a closing pane gives none. The last callback
    // captures nothing and is not guarded, so the drag state is cleared even if this view goes
    // away during the drag.
    PaneDragHandle::attach(grip_, {
        life_.guard([this]() -> std::optional<std::string> {
            if (isClosing_) return std::nullopt;
            return PaneTransfer{leaf_.id}.encoded();
        }),
        life_.guard([this](bool pressed) { toggleClass(grip_, "pressed", pressed); }),
        life_.guard([this] { PaneDragSessionState::begin(leaf_.id); }),
        [] { PaneDragSessionState::end(); },
    });
    menuOnSecondaryClick(grip_, Gtk::PropagationPhase::BUBBLE);
    overlay_.add_overlay(grip_);

    sizeBadge_.add_css_class("orvane-size-badge");
    sizeBadge_.set_halign(Gtk::Align::CENTER);
    sizeBadge_.set_valign(Gtk::Align::CENTER);
    sizeBadge_.set_can_target(false);
    sizeBadge_.set_visible(false);
    overlay_.add_overlay(sizeBadge_);

    numberDim_.add_css_class("orvane-pane-number-dim");
    numberDim_.set_can_target(false);
    number_.add_css_class("orvane-pane-number");
    number_.set_halign(Gtk::Align::CENTER);
    number_.set_valign(Gtk::Align::CENTER);
    number_.set_hexpand(true);
    numberDim_.append(number_);
    numberDim_.set_visible(false);
    overlay_.add_overlay(numberDim_);

    dropHighlight_.add_css_class("orvane-drop-zone");
    dropHighlight_.set_can_target(false);
    dropHighlight_.set_visible(false);
    setAccessibleLabel(dropHighlight_, "Drop zone");
    overlay_.add_overlay(dropHighlight_);
    // False leaves a child to the overlay's own placement by alignment. Only the highlight gets a
    // rectangle, worked out from the current size at each allocation, so it follows a resize. It
    // has to connect before the default handler, which would otherwise place the child first.
    overlay_.signal_get_child_position().connect(
        life_.guard([this](Gtk::Widget* child, Gdk::Rectangle& rect) {
            if (child != &dropHighlight_ || !dropZone_) return false;
            auto r = PaneGeometry::dropRect(*dropZone_, overlay_.get_width(), overlay_.get_height());
            rect = Gdk::Rectangle(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
                                  static_cast<int>(r.height));
            return true;
        }),
        false);

    // The pane's drop zones: a dragged pane lands on the nearest edge. The shield over the
    // pane takes the drag, so a web page or terminal under it never swallows it.
    overlay_.add_overlay(shield_);

    // The pane menu, before the terminal sees the click.
    menuOnSecondaryClick(overlay_, Gtk::PropagationPhase::CAPTURE);
    menuOnSecondaryClick(statusBar_, Gtk::PropagationPhase::BUBBLE);
    // A click anywhere on the pane makes it the focused one.
    auto focusClick = Gtk::GestureClick::create();
    // Capture makes the pane focused before its content handles the press. The gesture does not
    // claim the click, so the content still gets it.
    focusClick->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    focusClick->signal_pressed().connect(life_.guard([this](int, double, double) {
        if (auto t = tab_.lock()) t->setFocusedLeafID(leaf_.id);
    }));
    add_controller(focusClick);

    auto hover = Gtk::EventControllerMotion::create();
    auto track = life_.guard([this](double, double y) {
        hovering_ = true;
        int h = overlay_.get_height();
        // The band is the top fifth, at least 12 pixels but no more than the pane: a height of 400
        // gives 80, 40 gives 12 instead of 8, and 8 gives 8.
        inBand_ = y <= std::min(std::max(0.2 * h, 12.0), static_cast<double>(h));
        refreshChrome();
    });
    hover->signal_enter().connect(track);
    hover->signal_motion().connect(track);
    hover->signal_leave().connect(life_.guard([this] {
        hovering_ = inBand_ = false;
        refreshChrome();
    }));
    add_controller(hover);

    // The notice is not looked into, so a resize of any split sets the flag here; refreshChrome
    // decides whether this pane shows its size.
    resizeStart_.emplace(PaneNotifications::splitResizeDidStart, life_.guard([this](const OrvaneNotification&) {
        splitResizing_ = true;
        refreshChrome();
    }));
    resizeEnd_.emplace(PaneNotifications::splitResizeDidEnd, life_.guard([this](const OrvaneNotification&) {
        splitResizing_ = false;
        refreshChrome();
    }));
    // The shield is there only during a drag, so at other times input reaches the content.
    // armedForDrop reads activeLeafID, which must therefore be set before this notice is posted.
    dragStart_.emplace(PaneNotifications::paneDragDidStart, life_.guard([this](const OrvaneNotification&) {
        if (armedForDrop()) shield_.attach();
    }));
    dragEnd_.emplace(PaneNotifications::paneDragDidEnd, life_.guard([this](const OrvaneNotification&) {
        // Detaches without asking armedForDrop, since the pane may have been zoomed or become
        // inactive since the drag began.
        shield_.detach();
        setDropZone(std::nullopt);
    }));
}

// The widget is captured by reference and must live as long as this view, as its own members do.
void SplitNodeLeafView::menuOnSecondaryClick(Gtk::Widget& widget, Gtk::PropagationPhase phase) {
    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_SECONDARY);
    click->set_propagation_phase(phase);
    // A RefPtr held by the gesture's own handler would be a cycle that never frees it; the widget
    // it is added to keeps it alive.
    Gtk::GestureClick* raw = click.get();
    click->signal_pressed().connect(life_.guard([this, raw, &widget](int, double x, double y) {
        // Claiming the click keeps it from other gestures: in the capture phase, the terminal
        // below never opens a menu of its own for it.
        raw->set_state(Gtk::EventSequenceState::CLAIMED);
        double px = 0, py = 0;
        // The menu is parented to this box, so the point must be in its coordinates. A click at 5,
        // 3 in a status bar that starts 400 pixels down becomes 5, 403.
        widget.translate_coordinates(*this, x, y, px, py);
        showPaneMenu(px, py);
    }));
    widget.add_controller(click);
}

SplitNodeLeafView::~SplitNodeLeafView() {
    // Comes first, so that guarded callbacks set off by the steps below do nothing on a
    // half-destroyed view.
    life_.end();
    if (serverSessionID_) DevServerWatcher::shared().unregisterSession(*serverSessionID_);
    badgeTimer_.disconnect();
    if (menu_) {
        // The menu was attached with set_parent, not appended to the box, so it has to be detached
        // by hand before it is deleted.
        menu_->unparent();
        delete menu_;
    }
}

// Also serves for a rebuild: the old managed child is dropped and both pointers are cleared before
// new ones are made. terminal_ stays null for content without a terminal session, and the other
// methods use that to tell the two kinds apart.
void SplitNodeLeafView::buildContent() {
    if (content_) {
        overlay_.unset_child();
        content_ = nullptr;
        terminal_ = nullptr;
    }
    if (auto session = std::dynamic_pointer_cast<GhosttySession>(leaf_.content.sessionPtr())) {
        std::weak_ptr<ProjectTab> weak = tab_;
        UUID id = leaf_.id;
        // Holds the weak tab and the id instead of the view, so it needs no guard.
        terminal_ = Gtk::make_managed<TerminalPaneView>(session, rootURL_, id, [weak, id] {
            if (auto t = weak.lock()) t->setFocusedLeafID(id);
        });
        content_ = terminal_;
        attachServerChip(session);
    } else {
        content_ = makeOtherPaneView(leaf_.content);
    }
    overlay_.set_child(*content_);
    statusBar_.set_visible(terminal_ != nullptr);
}

void SplitNodeLeafView::attachServerChip(const std::shared_ptr<GhosttySession>& session) {
    watchDevServers();
    auto sessionID = session->id();
    if (!serverChip_) {
        serverChip_ = Gtk::make_managed<DevServerChip>(sessionID);
        serverChip_->set_halign(Gtk::Align::END);
        serverChip_->set_margin_end(8);
        serverChip_->set_visible(false);
        // Guarded because it uses this view; the other two callbacks capture nothing and need no
        // guard.
        serverChip_->onOpen = life_.guard([this](const DevServerWatcher::Server& server) { openServer(server); });
        serverChip_->onOpenExternally = [](const DevServerWatcher::Server& server) {
            Gio::AppInfo::launch_default_for_uri(server.url());
        };
        serverChip_->onStop = [](const DevServerWatcher::Server& server) { DevServerWatcher::shared().stop(server); };
        statusBar_.append(*serverChip_);
    }
    serversWatch_.emplace(devServersDidChange, life_.guard([this, sessionID](const OrvaneNotification& n) {
        // The pointer form of any_cast gives null instead of throwing when the notice carries
        // something else. Notices for other sessions are passed over.
        if (auto* id = std::any_cast<UUID>(&n.object); id && *id == sessionID && serverChip_)
            serverChip_->refresh(DevServerWatcher::shared());
    }));
    // The destructor unregisters with this copy, whatever leaf_ holds by then.
    serverSessionID_ = sessionID;
    // The watcher holds its sources weakly: this view keeps the pane's alive.
    serverSource_ = std::make_shared<PaneDevServerSource>(session);
    DevServerWatcher::shared().registerSession(serverSource_);
    // Notices come only with a change, so servers the watcher already knows are read once here.
    serverChip_->refresh(DevServerWatcher::shared());
}

void SplitNodeLeafView::openServer(const DevServerWatcher::Server& server) {
    if (auto tab = tab_.lock()) openServerBesidePane(*tab, leaf_.id, server);
    if (actions_.onSplitResized) actions_.onSplitResized();
}

// The same id is not enough: a leaf that keeps its id but carries another model does not count as
// shown.
bool SplitNodeLeafView::showsContentOf(const SplitNode::LeafData& leaf) const {
    return leaf.id == leaf_.id && leaf.content.sameModel(leaf_.content);
}

// Never calls buildContent, so a leaf that fails showsContentOf needs more than this. The leaf and
// context are stored even when the tab is gone, in which case the rest is left as it was.
void SplitNodeLeafView::update(const SplitNode::LeafData& leaf, const Context& context) {
    leaf_ = leaf;
    context_ = context;
    auto tab = tab_.lock();
    if (!tab) return;
    bool isThisZoomed = tab->zoomedLeafID == leaf_.id;
    // With A zoomed in a split of A and B, A is neither hidden nor a split pane, while B is both.
    // That is why refreshChrome and armedForDrop test the two flags together.
    isHiddenByZoom_ = context.isZoomed && !isThisZoomed;
    bool isTabSplit = tab->isSplit();
    isSplitPane_ = isTabSplit && !isThisZoomed;
    isClosing_ = context.closingLeafID == leaf_.id;
    bool isFocused = tab->focusedLeafID() == leaf_.id;

    toggleClass(*this, "focused", context.isActive && isFocused);
    toggleClass(*this, "hidden-by-zoom", isHiddenByZoom_);
    if (terminal_) terminal_->update(context.isActive, isFocused, isSplitPane_, isClosing_);

    // The sync border also asks for a terminal; the marked border goes to a pane of any kind.
    borderSync_.set_visible(!isHiddenByZoom_ && terminal_ && tab->isSyncInputEnabled);
    borderMarked_.set_visible(!isHiddenByZoom_ && tab->markedLeafID == leaf_.id);
    numberDim_.set_visible(tab->showPaneNumbers && !isHiddenByZoom_);
    // The area reads the tab every 50 ms: the name is told to screen readers only when it changes.
    if (context.paneIndex != labelledIndex_) {
        labelledIndex_ = context.paneIndex;
        // Indexes start at 0 and the names at 1: index 0 is shown and read out as pane 1.
        number_.set_text(std::to_string(context.paneIndex + 1));
        setAccessibleLabel(*this, "Pane " + std::to_string(context.paneIndex + 1));
    }

    if (terminal_) {
        auto* s = dynamic_cast<GhosttySession*>(leaf_.content.session());
        PaneStatusBar::Inputs in;
        in.leafData = leaf_;
        in.paneIndex = context.paneIndex;
        in.isFocused = isFocused;
        in.isSyncEnabled = tab->isSyncInputEnabled;
        in.isZoomed = isThisZoomed;
        in.isTermDark = TerminalPaneView::isDarkTerminal();
        // Without a terminal session the fields below keep their defaults.
        if (s) {
            in.tmuxSessionName = s->tmuxSessionName();
            in.mulvoSessionName = s->mulvoSessionName();
            in.isMulvoPane = s->mulvoTerminalID.has_value();
            in.coreTerminalAddress = s->coreTerminalAddress();
            in.isCorePending = s->corePendingID.has_value();
        }
        statusBar_.update(in);
        statusBar_.set_visible(!isHiddenByZoom_);
    }

    // A rename asked for by another part of the system, not one already pending when shown.
    if (!sawRenaming_) {
        // The first update only records what it finds. Later ones act on a change.
        sawRenaming_ = true;
        lastRenaming_ = tab->renamingLeafID;
    } else if (tab->renamingLeafID != lastRenaming_) {
        lastRenaming_ = tab->renamingLeafID;
        if (tab->renamingLeafID == leaf_.id) {
            // The request is cleared here and in the tab before the dialog opens, so the next
            // update does not open a second one. A new request for the same pane is then again a
            // change from empty to its id, and is heard.
            tab->renamingLeafID.reset();
            lastRenaming_.reset();
            openRenameDialog();
        }
    }
    refreshChrome();
}

// Sets everything afresh from the stored flags, so hover, resize and update may call it in any
// order. Without a tab the pane counts as not split, which hides the close button.
void SplitNodeLeafView::refreshChrome() {
    auto tab = tab_.lock();
    bool isTabSplit = tab && tab->isSplit();
    close_.set_visible(terminal_ && isTabSplit && !context_.isZoomed && !isClosing_ && hovering_);
    // A lone or zoomed terminal has no grip, while other kinds of pane keep theirs in both cases.
    bool gripShown = terminal_ ? isSplitPane_ && !isHiddenByZoom_ : !isHiddenByZoom_;
    grip_.set_visible(gripShown);
    grip_.set_sensitive(!isClosing_);
    toggleClass(grip_, "in-band", inBand_ && !isClosing_);
    toggleClass(grip_, "light", !TerminalPaneView::isDarkTerminal());
    bool badge = terminal_ && splitResizing_ && isSplitPane_ && !isHiddenByZoom_;
    // Hovering during a resize comes through here again, so a running timer is left alone. The
    // first reading is taken at once, without waiting 50 ms.
    if (badge && !badgeTimer_.connected()) {
        updateSizeBadge();
        badgeTimer_ = Glib::signal_timeout().connect(
            life_.guard([this] {
                updateSizeBadge();
                return true;
            }),
            50);
    } else if (!badge && badgeTimer_.connected()) {
        badgeTimer_.disconnect();
        sizeBadge_.set_visible(false);
    }
}

// Asks the surface anew at each tick. A missing surface or an empty grid only hides the badge; the
// timer goes on, so it appears as soon as there is a size to show.
void SplitNodeLeafView::updateSizeBadge() {
    auto* s = dynamic_cast<GhosttySession*>(leaf_.content.session());
    auto* surface = s ? s->surface() : nullptr;
    if (!surface) {
        sizeBadge_.set_visible(false);
        return;
    }
    auto size = surface->size();
    if (size.columns == 0 || size.rows == 0) {
        sizeBadge_.set_visible(false);
        return;
    }
    sizeBadge_.set_text(fmt::format("{} × {}", size.columns, size.rows));
    sizeBadge_.set_visible(true);
}

bool SplitNodeLeafView::armedForDrop() const {
    // The dragged pane itself passes this test too; finishDrop turns it down by comparing the ids.
    return PaneDragSessionState::activeLeafID().has_value() && isSplitPane_ && !isHiddenByZoom_ && context_.isActive;
}

void SplitNodeLeafView::setDropZone(std::optional<SplitNode::DropZone> zone) {
    // Repeated reports of the same zone cost no new layout.
    if (zone == dropZone_) return;
    dropZone_ = zone;
    dropHighlight_.set_visible(zone.has_value());
    if (zone) setAccessibleLabel(dropHighlight_, std::string("Drop zone ") + std::string(toRaw(*zone)));
    // A change from one edge to another leaves the visibility as it was, so the overlay must be
    // asked to lay out again; only then does the child-position handler move the highlight.
    overlay_.queue_allocate();
}

void SplitNodeLeafView::performDrop(const Glib::RefPtr<Gdk::Drop>& drop, SplitNode::DropZone zone) {
    // A view gone before the bytes arrive still answers the drop: it failed.
    auto finish = life_.guard([this, drop, zone](const std::string& payload) {
        finishDrop(drop, payload, zone);
        return true;
    });
    readDroppedPane(drop, [finish, drop](std::optional<std::string> payload) {
        // The drop is finished once either way: by finishDrop while the view lives, or here when
        // nothing could be read or the guard skipped the call and gave false.
        if (!payload || !finish(*payload)) drop->finish(Gdk::DragAction(0));
    });
}

void SplitNodeLeafView::finishDrop(const Glib::RefPtr<Gdk::Drop>& drop, const std::string& payload,
                                   SplitNode::DropZone zone) {
    // The tree is checked now, not when the drag began, since either leaf may have left it
    // meanwhile. Text that does not decode, a pane dropped on itself and a lost tab all end as a
    // failed drop.
    auto transfer = PaneTransfer::decode(payload);
    auto tab = tab_.lock();
    // A pane of another tab or window is not moved here: the drop reports failure.
    bool moves = transfer && tab && transfer->leafID != leaf_.id && tab->splitRoot &&
                 tab->splitRoot->containsLeaf(transfer->leafID) && tab->splitRoot->containsLeaf(leaf_.id);
    if (moves) {
        tab->moveLeaf(transfer->leafID, leaf_.id, zone);
        if (actions_.onSplitResized) actions_.onSplitResized();
    }
    drop->finish(moves ? Gdk::DragAction::MOVE : Gdk::DragAction(0));
}

void SplitNodeLeafView::closeThisPane() {
    if (!actions_.onCloseLeaf) return;
    // Closing deletes this view and its actions: run copies of them.
    auto close = actions_.onCloseLeaf;
    // The id is passed as a copy, so the argument does not point into a view that is deleted
    // during the call.
    close(UUID(leaf_.id));
}

// Takes the point in this box's coordinates. The entries become a menu model and a group of
// actions, and the popover made from them takes the place of the one before.
void SplitNodeLeafView::showPaneMenu(double x, double y) {
    PaneContextMenuItems items{leaf_, tab_,
                               life_.guard([this] { openRenameDialog(); }),
                               life_.guard([this] { closeThisPane(); })};
    auto entries = items.entries();
    // A terminal pane has one menu: the terminal's, with the pane menu's items in it.
    if (terminal_ && terminal_->session()) {
        TerminalContextMenu::Pane pane;
        pane.session = terminal_->session();
        pane.leafID = leaf_.id;
        pane.tab = tab_;
        pane.paneMenu = std::move(entries);
        pane.selectedText = GhosttyTerminalView::selectedText(terminal_->session());
        // Found again when chosen: the pane may have rebuilt its terminal meanwhile.
        std::weak_ptr<GhosttySession> weak = terminal_->session();
        pane.copy = [weak] {
            if (auto s = weak.lock()) GhosttyTerminalView::copy(s);
        };
        pane.paste = [weak] {
            if (auto s = weak.lock()) GhosttyTerminalView::paste(s);
        };
        // No AI provider is built in yet, so the AI items stay out.
        pane.aiAvailable = false;
        entries = TerminalContextMenu::make(pane);
    }
    auto group = Gio::SimpleActionGroup::create();
    int counter = 0;
    auto model = menuModel(entries, group, counter);
    // Replaces the group of the last menu, so the names can start from item0 each time.
    insert_action_group("pane", group);
    // A closed menu is cleared only in an idle turn, so an earlier one may still be here when the
    // next click comes.
    if (menu_) {
        menu_->unparent();
        delete menu_;
        menu_ = nullptr;
    }
    menu_ = new Gtk::PopoverMenu(model);
    menu_->set_parent(*this);
    menu_->set_has_arrow(false);
    menu_->set_pointing_to(Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, 1));
    // A closed menu goes away, so that only the open one is there for screen readers.
    Gtk::PopoverMenu* shown = menu_;
    menu_->signal_closed().connect(life_.guard([this, shown] {
        Glib::signal_idle().connect_once([this, shown] {
            // The menu is emitting the signal itself, so its removal waits for an idle turn. By
            // then showPaneMenu may have deleted it and put another in place, and that one must
            // stay.
            if (menu_ != shown) return;
            menu_->unparent();
            delete menu_;
            menu_ = nullptr;
        });
    }));
    menu_->popup();
}

// The buttons hold the weak tab and the leaf id, not this view, so the dialog still works if the
// view is rebuilt while it is open; if the tab is gone it just closes.
void SplitNodeLeafView::openRenameDialog() {
    auto* window = new Gtk::Window();
    window->set_title("Rename Pane");
    window->set_modal(true);
    window->set_resizable(false);
    if (auto* root = dynamic_cast<Gtk::Window*>(get_root())) window->set_transient_for(*root);
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
    box->set_margin(16);
    auto* message = Gtk::make_managed<Gtk::Label>("Enter a name for this pane");
    message->set_xalign(0);
    auto* entry = Gtk::make_managed<Gtk::Entry>();
    entry->set_placeholder_text("Pane name");
    setAccessibleLabel(*entry, "Pane name");
    entry->set_text(leaf_.paneName.value_or(""));
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    buttons->set_halign(Gtk::Align::END);
    auto* cancel = Gtk::make_managed<Gtk::Button>("Cancel");
    auto* clear = Gtk::make_managed<Gtk::Button>("Clear");
    auto* ok = Gtk::make_managed<Gtk::Button>("OK");
    ok->add_css_class("suggested-action");
    buttons->append(*cancel);
    buttons->append(*clear);
    buttons->append(*ok);
    box->append(*message);
    box->append(*entry);
    box->append(*buttons);
    window->set_child(*box);
    std::weak_ptr<ProjectTab> weak = tab_;
    UUID id = leaf_.id;
    auto done = [window] { window->close(); };
    auto apply = [weak, id, entry, done] {
        if (auto t = weak.lock()) {
            std::string text = entry->get_text();
            // An empty entry removes the name, so OK on an emptied field does what Clear does.
            t->setPaneName(id, text.empty() ? std::nullopt : std::optional<std::string>(text));
        }
        done();
    };
    ok->signal_clicked().connect(apply);
    entry->signal_activate().connect(apply);
    clear->signal_clicked().connect([weak, id, done] {
        if (auto t = weak.lock(); t && t->splitRoot) {
            // Puts a changed tree in place of the tab's root, which must exist, instead of going
            // through setPaneName; the sync call follows because the root was set directly.
            t->splitRoot = t->splitRoot->updatingPaneName(id, std::nullopt);
            t->syncWebBrowserWithTree(false);
        }
        done();
    });
    cancel->signal_clicked().connect(done);
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [done](guint keyval, guint, Gdk::ModifierType) {
            // False lets other keys go on to the entry; true stops Escape here.
            if (keyval != GDK_KEY_Escape) return false;
            done();
            return true;
        },
        false);
    window->add_controller(keys);
    // Nothing else owns this window. Its deletion waits for an idle turn because close() is called
    // from its own buttons, entry and key handler, which must return first.
    window->signal_close_request().connect(
        [window] {
            Glib::signal_idle().connect_once([window] { delete window; });
            return false;
        },
        false);
    window->present();
}

} // namespace orvane
