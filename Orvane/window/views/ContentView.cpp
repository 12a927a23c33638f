/*
 * Drives the content of one window: a strip of tabs above a deck of pages, both drawn from the
 * window's WindowWorkspace. Clicks, keys, notifications and socket requests change the workspace,
 * and its callbacks then update the strip and refresh or drop pages; a tab's page is built only
 * once it is shown or refreshed. openFreeTerminal, openProject, openWebTab and openTmuxSession end
 * in place(), which replaces the active welcome tab or inserts a new tab. restoreSession does its
 * work once per view, and the session lock decides whether this window restores and saves tabs.
 * The static set from openViews() lets work that comes back from another thread check that its
 * view still exists.
 */
#include "window/views/ContentView.h"

#include "browser/WebBrowserProfile.h"
#include "canvas/CanvasViewModel.h"
#include "browser/WebBrowserViewModel.h"
#include "ipc/OrvaneIPCServer.h"
#include "platform/MainQueue.h"
#include "platform/OrvaneLog.h"
#include "projects/LauncherFlows.h"
#include "projects/views/WarmTerminalTab.h"
#include "projects/views/WindowProjects.h"
#include "shell/RecentStores.h"
#include "ssh/SSHTabHooks.h"
#include "shell/StartupTrace.h"
#include "shell/views/ShellViewHelpers.h"
#include "shell/views/WelcomeTabView.h"
#include "ssh/SSHConnectionManager.h"
#include "ssh/views/SSHConnectPanel.h"
#include "terminal/GhosttyApp.h"
#include "terminal/FrozenScrollback.h"
#include "terminal/GhosttySession.h"
#include "workspace/SavedWindowFramePlacement.h"
#include "workspace/views/SatelliteWindow.h"

#include <gdk/x11/gdkx.h>
#include "window/WindowTabHandler.h"
#include "window/WindowSessionTabs.h"
#include "ssh/RemoteShell.h"
#include "window/views/TabPaneAreaHost.h"
#include "window/views/WebPageView.h"
#include "window/views/WindowSheets.h"
#include "workspace/views/SatelliteWindow.h"

#include <mutex>
#include <thread>

namespace orvane {
namespace fs = std::filesystem;

namespace {

// The banner shows once per process, in the first window that finds a recovered session.
std::once_flag crashBannerOnce;

// Frozen is tested first, so a tab with isFrozen set reads "frozen" even if its hibernation is
// paused. A live tab gives an empty string, which rebuildStrip takes as no suffix.
std::string stateWord(const ProjectTab& tab) {
    if (tab.isFrozen || tab.hibernation == TabHibernation::frozen) return "frozen";
    if (tab.hibernation == TabHibernation::paused) return "paused";
    return "";
}

// Builds the placeholder for both sleeping states. When paused is true the failure text is
// ignored, since both text choices test paused first. The box is managed, so the container it is
// put into owns it.
Gtk::Widget* dormantView(const std::string& name, bool paused, std::function<void()> onWake,
                         const std::optional<std::string>& failure = std::nullopt) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    box->add_css_class("orvane-dormant");
    box->set_margin(24);
    box->set_halign(Gtk::Align::CENTER);
    box->set_valign(Gtk::Align::CENTER);
    box->append(*makeSymbolImage(paused ? "pause.circle" : "snowflake", 36));
    // For a tab named "api" this gives "api is paused", "api could not be restored" when a failure
    // is passed, or "api is frozen".
    auto* title = Gtk::make_managed<Gtk::Label>(name + (paused ? " is paused" : failure ? " could not be restored" : " is frozen"));
    title->add_css_class("heading");
    box->append(*title);
    auto* text = Gtk::make_managed<Gtk::Label>(
        paused    ? "Its processes are stopped where they were."
        : failure ? *failure + " Its saved state is kept: waking tries again."
                  : "Its processes were closed to free memory. Waking brings back its layout, folders, agents and output.");
    text->set_wrap(true);
    text->set_max_width_chars(48);
    text->set_justify(Gtk::Justification::CENTER);
    text->add_css_class("dim-label");
    box->append(*text);
    auto* button = Gtk::make_managed<Gtk::Button>(paused ? "Resume" : "Wake");
    button->add_css_class("suggested-action");
    button->set_halign(Gtk::Align::CENTER);
    button->signal_clicked().connect(std::move(onWake));
    box->append(*button);
    return box;
}

} // namespace

// The order of the steps matters: the workspace callbacks are set first, then the coordinator is
// made, then WindowProjects, which takes a reference to it. Tabs are not restored here; that waits
// for restoreSession.
ContentView::ContentView(Gtk::ApplicationWindow& window, UUID windowID)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), window_(window),
      workspace_(std::make_unique<WindowWorkspace>(windowID, WindowSessionStore::shared())),
      warm_(std::make_unique<WarmTerminalTab>()) {
    add_css_class("orvane-content");

    // Crash-recovery banner.
    banner_.add_css_class("orvane-crash-banner");
    banner_.set_margin_start(16);
    banner_.set_margin_end(16);
    banner_.set_margin_top(12);
    banner_.append(*makeSymbolImage("arrow.uturn.backward.circle.fill", 16));
    auto* lines = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
    bannerTitle_.set_xalign(0);
    bannerTitle_.add_css_class("heading");
    lines->append(bannerTitle_);
    auto* sub = Gtk::make_managed<Gtk::Label>("Your last tabs and layout were restored from the write-ahead log.");
    sub->set_xalign(0);
    sub->add_css_class("dim-label");
    lines->append(*sub);
    lines->set_hexpand(true);
    banner_.append(*lines);
    auto* dismiss = Gtk::make_managed<Gtk::Button>();
    dismiss->set_icon_name("window-close-symbolic");
    dismiss->add_css_class("flat");
    dismiss->set_tooltip_text("Dismiss");
    setAccessibleLabel(*dismiss, "Dismiss");
    // Hiding is enough: the timer started by showCrashBanner may still fire later, and then it
    // only hides a banner that is already hidden.
    dismiss->signal_clicked().connect([this] { banner_.set_visible(false); });
    banner_.append(*dismiss);
    banner_.set_visible(false);
    append(banner_);

    // A notice that stays until dismissed (the session is another process's, for instance).
    notice_.add_css_class("orvane-notice");
    notice_.set_margin(8);
    noticeText_.set_wrap(true);
    noticeText_.set_hexpand(true);
    noticeText_.set_xalign(0);
    notice_.append(noticeText_);
    auto* ok = Gtk::make_managed<Gtk::Button>("OK");
    ok->signal_clicked().connect([this] { notice_.set_visible(false); });
    notice_.append(*ok);
    notice_.set_visible(false);
    append(notice_);

    // Tab strip.
    strip_.add_css_class("orvane-tabstrip");
    setAccessibleLabel(strip_, "Tabs");
    stripScroll_.set_policy(Gtk::PolicyType::AUTOMATIC, Gtk::PolicyType::NEVER);
    stripScroll_.set_child(strip_);
    stripScroll_.set_propagate_natural_height(true);
    append(stripScroll_);

    deck_.set_hexpand(true);
    deck_.set_vexpand(true);
    deck_.set_transition_type(Gtk::StackTransitionType::NONE);
    append(deck_);

    // Stale pages go first, so the loop below cannot touch a page whose tab has left the
    // workspace. Tabs without a page are skipped here and get one when showActive first needs it.
    workspace_->tabsChanged = [this] {
        dropStalePages();
        rebuildStrip();
        for (auto& t : workspace_->tabs())
            if (pages_.contains(t->id)) refreshPage(t);
    };
    workspace_->tabChanged = [this](const WindowWorkspace::TabRef& t) {
        rebuildStrip();
        if (pages_.contains(t->id)) refreshPage(t);
        if (workspace_->activeTabID() == t->id && onTitleChange) onTitleChange(t->name);
    };
    workspace_->activeChanged = [this] { showActive(); };
    // Takes the pages of these tabs out of the deck while the tabs themselves may live on. The map
    // entry must go with the overlay, because it holds plain pointers to widgets that the deck has
    // just released; the next refreshPage starts from an empty entry and builds the page again.
    workspace_->tabsUnmounted = [this](const std::vector<UUID>& ids) {
        for (const auto& id : ids)
            if (auto it = pages_.find(id); it != pages_.end()) {
                deck_.remove(*it->second.overlay);
                pages_.erase(it);
            }
    };
    // Every window looks for the session in its own tabs; only the one holding it records.
    agentRunWatch_.emplace(GhosttyNotification::agentRunChanged, [this](const OrvaneNotification& n) {
        auto it = n.userInfo.find("sessionID");
        if (it == n.userInfo.end() || !it->is_string()) return;
        // Text that does not parse as a UUID is ignored, as are a missing key and a value that is
        // not a string.
        if (auto id = UUID::parse(it->get<std::string>())) workspace_->recordAgentRun(*id);
    });
    // A pane takes the keyboard when it becomes the tab's focused pane.
    window_.property_focus_widget().signal_changed().connect([this] {
        auto t = workspace_->activeTab();
        std::optional<UUID> leaf;
        if (t) leaf = t->focusedLeafID();
        // The focus widget also changes when focus moves between widgets of one pane. Comparing
        // leaf ids lets through only a change of the focused pane, including the change to or from
        // having no active tab.
        if (leaf == noticedFocusedLeaf_) return;
        noticedFocusedLeaf_ = leaf;
        workspace_->notifyPluginsOfFocusedPane();
    });
    workspace_->announce = [this](const std::string& event, const WindowWorkspace::TabRef& t) {
        // The tab's description is extended with the tab and window ids, so a client that receives
        // the broadcast can tell which window it concerns.
        JSONValue params = WindowTabHandler::describe(*t, workspace_->activeTabID() == t->id);
        params["tabId"] = t->id.uuidString();
        params["windowID"] = workspace_->windowID.uuidString();
        IPCEvent e;
        e.method = event;
        e.params = std::move(params);
        OrvaneIPCServer::shared().broadcast(e);
        // projects_ is tested because this callback is installed before the constructor creates
        // WindowProjects.
        if (event == "tab.closed" && projects_) projects_->tabClosed(t);
    };

    // Both installs are static and serve the whole process, so only the first window runs them.
    static std::once_flag tabMethods;
    std::call_once(tabMethods, [] {
        WindowTabHandler::install();
        WindowWorkspace::installSavedBookmarks();
    });
    // Must come before WindowProjects is made, because that call dereferences coordinator_.
    configureCoordinator();
    // With no isKeyMain set, the window counts as the key one. The lambda asks at the time of the
    // call, so isKeyMain can be assigned after construction.
    projects_ = std::make_unique<WindowProjects>(window_, *workspace_, *coordinator_,
                                                 [this] { return !isKeyMain || isKeyMain(); });
    // A plain pointer to an object that warm_ owns. The destructor clears it before it resets
    // warm_.
    projects_->warmTab = warm_.get();
    sessionTabs_ = std::make_unique<WindowSessionTabs>(*workspace_, [this] { return !isKeyMain || isKeyMain(); });
    observeCommands();
    installKeyMonitor();
    openViews().insert(this);
}

// The view leaves openViews() first, so a result queued by openTmuxFromLauncher finds it gone and
// stops. What follows cuts the links through which timers, the workspace and the socket server
// could still call into this object.
ContentView::~ContentView() {
    openViews().erase(this);
    // WindowProjects would otherwise keep a pointer to the warm tab that the next line destroys.
    if (projects_) projects_->warmTab = nullptr;
    warm_.reset();
    // The slots of both timers capture this, so neither may fire once the view is gone.
    checkpointTimer_.disconnect();
    bannerTimer_.disconnect();
    workspace_->tabsUnmounted = nullptr;
    // The coordinator's callbacks capture this as well. Taking the provider off the server stops
    // it from routing requests for this window to them.
    OrvaneIPCServer::shared().unregisterProvider(workspace_->windowID);
    workspace_->tabsChanged = nullptr;
    workspace_->tabChanged = nullptr;
    workspace_->activeChanged = nullptr;
    workspace_->announce = nullptr;
}

// ---- Session

void ContentView::restoreSession() {
    // A second call does nothing, so the lock is claimed, the tabs restored and the timer started
    // at most once per view.
    if (restored_) return;
    restored_ = true;
    auto& store = WindowSessionStore::shared();
    const auto& id = workspace_->windowID;
    // The lock is claimed before anything is loaded. On failure the function returns early, with
    // saving turned off, so this window gets a welcome tab but no restored tabs, no frame
    // callback, no sweep and no checkpoint timer.
    if (auto claimed = store.claimLock(id); !claimed) {
        // Another live process owns this session: leave it whole and save nothing over it.
        workspace_->savesEnabled = false;
        noticeText_.set_text("This window's session is open in another Orvane process (" +
                             WindowSessionStore::describe(claimed.error()) +
                             "). It was not restored here, and this window does not save over it.");
        notice_.set_visible(true);
        workspace_->presentWelcomeTab();
        return;
    }
    auto snapshot = store.load(id);
    std::size_t restored = 0;
    // With no snapshot the count stays 0, which leads to the welcome tab below just as a snapshot
    // that yields no tabs does.
    if (snapshot) restored = workspace_->restore(*snapshot);
    if (snapshot && snapshot->frame) {
        auto saved = *snapshot->frame;
        MainQueue::async([this, saved] { applySavedFrame(saved); });
    }
    // Set only in a window that holds its session lock, and only after the tabs have been
    // restored. windowFrame may return no frame, when the window has no usable size yet.
    workspace_->currentFrame = [this] { return windowFrame(); };
    // A resize is saved as it happens (a move is kept with the next save).
    if (auto surface = window_.get_surface())
        surface->signal_layout().connect([this](int, int) { workspace_->save(); });
    // Keeps the window from starting without a tab, whether there was no snapshot, an empty one,
    // or one from which nothing could be restored.
    if (restored == 0) workspace_->presentWelcomeTab();
    projects_->adoptRestoredTabs();
    // The banner's number is the size of the whole set, not the tabs of this window. Membership is
    // tested outside call_once, so a window that was not recovered does not use up the one
    // showing.
    auto recovered = store.recoveredFromCrash();
    if (recovered.contains(id))
        std::call_once(crashBannerOnce, [&] { showCrashBanner(recovered.size()); });
    OrvaneLog::console("[Orvane] session restored: " + std::to_string(restored) + " tab(s)");
    // Has to follow the restore: the sweep keeps what the open windows' workspaces own, and this
    // window's tabs are only there now.
    sweepFrozenScrollbackOnce();
    // Terminals' text is checkpointed while they print, so a crash keeps what they showed.
    checkpointTimer_ = Glib::signal_timeout().connect_seconds(
        [this] {
            workspace_->checkpointScrollback();
            // Returning true keeps the timer going, so the checkpoint runs about every 3 seconds
            // until the destructor disconnects it.
            return true;
        },
        3);
}

namespace {

// Screens as frames see them: X11 root coordinates, their work areas without panels.
std::vector<SavedWindowFramePlacement::Screen> screens(GdkDisplay* display, std::optional<std::size_t>& current,
                                                       GdkSurface* surface) {
    // One entry is added per monitor in the model's order, so the index written to current is
    // valid for the returned list. current stays as it was when there is no surface or no monitor
    // matches it.
    std::vector<SavedWindowFramePlacement::Screen> out;
    auto* monitors = gdk_display_get_monitors(display);
    GdkMonitor* mine = surface ? gdk_display_get_monitor_at_surface(display, surface) : nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
        auto* m = GDK_MONITOR(g_list_model_get_item(monitors, i));
        GdkRectangle area{};
        if (GDK_IS_X11_MONITOR(m))
            gdk_x11_monitor_get_workarea(m, &area);
        else
            gdk_monitor_get_geometry(m, &area);
        // GDK may have no connector name for a monitor. An empty string stands in, because a
        // std::string must not be built from a null pointer.
        const char* connector = gdk_monitor_get_connector(m);
        out.push_back({connector ? connector : "", double(area.x), double(area.y), double(area.width),
                       double(area.height)});
        if (m == mine) current = i;
        // g_list_model_get_item hands over a reference, so each item is released here. The pointer
        // in mine is borrowed and must not be.
        g_object_unref(m);
    }
    return out;
}

} // namespace

// Reports the current size and, on X11, the position, for saving with the session. Returns nothing
// if the size is unknown, so a frame of zero width or height is not handed out.
std::optional<SavedWindowFrame> ContentView::windowFrame() const {
    SavedWindowFrame f;
    int dw = 0, dh = 0;
    window_.get_default_size(dw, dh);
    // Before its first layout a window has width 0, and the default size stands in: width 0 with a
    // default of 1200 gives 1200. Each dimension falls back on its own.
    f.width = window_.get_width() > 0 ? window_.get_width() : dw;
    f.height = window_.get_height() > 0 ? window_.get_height() : dh;
    if (f.width <= 0 || f.height <= 0) return std::nullopt;
    auto* display = window_.get_display()->gobj();
    auto* surface = window_.get_surface() ? window_.get_surface()->gobj() : nullptr;
    // Only X11 tells a window where it is; elsewhere the position is the compositor's.
    if (surface && GDK_IS_X11_DISPLAY(display)) {
        Display* x = gdk_x11_display_get_xdisplay(display);
        Window child;
        int rx = 0, ry = 0;
        // The window manager may have placed the window inside a frame of its own, so its position
        // relative to its parent is not enough. Translating its corner (0, 0) to the root window
        // gives screen coordinates, the same ones that screens() uses.
        XTranslateCoordinates(x, gdk_x11_surface_get_xid(surface), DefaultRootWindow(x), 0, 0, &rx, &ry, &child);
        f.x = rx;
        f.y = ry;
    }
    // The monitor's connector is recorded on other display systems too, so a frame without a
    // position can still say which screen it was on.
    if (surface)
        if (auto* m = gdk_display_get_monitor_at_surface(display, surface))
            if (const char* connector = gdk_monitor_get_connector(m)) f.screenName = connector;
    return f;
}

// Fits a saved frame to the monitors present now, then sets the size through GTK and, on X11, the
// position through Xlib. A fullscreen window is left as it is.
void ContentView::applySavedFrame(const SavedWindowFrame& saved) {
    if (window_.is_fullscreen()) return;
    auto* display = window_.get_display()->gobj();
    auto* surface = window_.get_surface() ? window_.get_surface()->gobj() : nullptr;
    std::optional<std::size_t> current;
    auto fitted = SavedWindowFramePlacement::fitted(saved, screens(display, current, surface), current);
    // Truncation can turn a small fraction into 0, so each side is held to at least 1: 0.6 becomes
    // 0 and then 1, while 800.9 becomes 800.
    int w = std::max(1, int(fitted.width)), h = std::max(1, int(fitted.height));
    window_.set_default_size(w, h);
    if (surface && GDK_IS_X11_DISPLAY(display)) {
        Display* x = gdk_x11_display_get_xdisplay(display);
        // The size is GTK's to set (the surface has its decorations around the content).
        XMoveWindow(x, gdk_x11_surface_get_xid(surface), int(fitted.x), int(fitted.y));
        // Xlib buffers requests. The flush sends the move now instead of with some later request.
        XFlush(x);
    }
}

// Collects the ids whose saved output must stay, then lets FrozenScrollback clear up. An owner
// left out of this set could lose its saved output, so a new place that holds tabs has to be added
// here.
void ContentView::sweepFrozenScrollbackOnce() {
    // The flag is shared by all windows: the first one to get this far in restoreSession does the
    // sweep for the process.
    static bool swept = false;
    if (swept) return;
    swept = true;
    // Every tab an open window, a satellite window or another saved window still holds is kept.
    std::set<UUID> keeping;
    for (auto* view : openViews()) {
        auto owners = view->workspace_->scrollbackOwners();
        keeping.insert(owners.begin(), owners.end());
    }
    for (auto& t : SatelliteWindow::heldTabs())
        keeping.insert(t->id);
    // Window ids go into the same set as the tab ids, so other saved windows count even though
    // their tabs are not loaded here.
    for (auto& id : WindowSessionStore::shared().knownWindowIDs())
        keeping.insert(id);
    // The cutoff lies 24 * 30 = 720 hours, or 30 days, before now.
    FrozenScrollback::sweep(keeping, FrozenScrollback::Clock::now() - std::chrono::hours(24 * 30));
}

// Holds plain pointers and owns nothing: the constructor adds a view and the destructor removes
// it. There is no lock, so it is to be used on the main thread; background work goes through
// MainQueue first.
std::set<ContentView*>& ContentView::openViews() {
    static std::set<ContentView*> views;
    return views;
}

// Wakes a tab on behalf of the user and explains a failure in a message. The tab reference is
// taken before the attempt, so its name and frozen record can still be read afterwards.
void ContentView::wakeTab(const UUID& id) {
    auto t = workspace_->tab(id);
    if (!t) return;
    if (!workspace_->wake(id, true)) {
        // The record gives the specific reason if the tab still has one; otherwise a general
        // sentence is shown.
        auto reason = t->frozenRecord ? WindowWorkspace::wakeFailureReason(*t->frozenRecord)
                                      : std::string("Its saved state could not be restored.");
        showMessage("Can't wake " + t->name, reason);
    }
}

// A count of 1 uses the singular title without a number, while 3 gives "Recovered 3 windows from
// previous session".
void ContentView::showCrashBanner(std::size_t count) {
    bannerTitle_.set_text(count == 1 ? "Recovered window from previous session"
                                     : "Recovered " + std::to_string(count) + " windows from previous session");
    banner_.set_visible(true);
    bannerTimer_ = Glib::signal_timeout().connect(
        [this] {
            banner_.set_visible(false);
            // Returning false ends the timer after its single run, 10 seconds after the banner
            // appears.
            return false;
        },
        10000);
}

// ---- Strip and deck

void ContentView::rebuildStrip() {
    // Labels change in place; the items are built again only when the list changes, so a tab's
    // open menu stays where it is while its page updates the title.
    std::vector<UUID> order;
    // Decides whether the existing items can stay. They do when the ids, their order and each
    // tab's pinned state are the same as at the last build.
    for (const auto& tab : workspace_->tabs())
        order.push_back(tab->id);
    bool sameList = order == stripOrder_;
    // A changed pin needs new items because only an unpinned tab's item has a close button. A tab
    // without an item also forces the build, which lets the update pass below rely on an entry for
    // each tab.
    for (const auto& t : workspace_->tabs())
        if (auto it = stripItems_.find(t->id); it == stripItems_.end() || it->second.pinned != t->isPinned())
            sameList = false;
    if (!sameList) {
        // Removes the New Tab button along with the items, which is why that button is made again
        // at the end. The removed widgets are managed, so the pointers in stripItems_ must be
        // cleared at the same time.
        while (auto* child = strip_.get_first_child())
            strip_.remove(*child);
        stripItems_.clear();
        stripOrder_ = order;
        for (const auto& tab : workspace_->tabs()) {
            StripItem entry;
            entry.pinned = tab->isPinned();
            auto* item = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
            item->add_css_class("orvane-tab");
            auto* select = Gtk::make_managed<Gtk::Button>();
            select->add_css_class("flat");
            // The handlers keep the id and look the tab up when they run. The item may outlast the
            // tab for a moment, and a failed lookup then does nothing.
            auto id = tab->id;
            select->signal_clicked().connect([this, id] { workspace_->setActive(id); });
            // The menu is put together at the moment of the click, so it shows the tab's state
            // then, not the state when the item was built.
            ContextMenuRightClickHost::attach(*select, [this, id]() -> std::optional<std::vector<ClosureNSMenuItem>> {
                auto t = workspace_->tab(id);
                if (!t) return std::nullopt;
                return tabMenuItems(t);
            });
            item->append(*select);
            if (!tab->isPinned()) {
                auto* close = Gtk::make_managed<Gtk::Button>();
                close->set_icon_name("window-close-symbolic");
                close->add_css_class("flat");
                close->set_tooltip_text("Close Tab");
                close->signal_clicked().connect([this, id] {
                    if (auto t = workspace_->tab(id)) confirmCloseTab(t);
                });
                item->append(*close);
                entry.close = close;
            }
            entry.item = item;
            entry.select = select;
            strip_.append(*item);
            stripItems_[id] = entry;
        }
        auto* add = Gtk::make_managed<Gtk::Button>();
        add->set_icon_name("list-add-symbolic");
        add->add_css_class("flat");
        add->set_tooltip_text("New Tab");
        setAccessibleLabel(*add, "New Tab");
        add->signal_clicked().connect([this] { workspace_->presentWelcomeTab(); });
        strip_.append(*add);
    }
    // This pass runs for both new and kept items and brings each one in line with its tab.
    for (const auto& tab : workspace_->tabs()) {
        auto& entry = stripItems_[tab->id];
        bool active = workspace_->activeTabID() == tab->id;
        // A tab left out of the strip only has its item hidden. It stays in stripItems_ and in the
        // order, so showing it again needs no rebuild. Without a showsInStrip callback each tab is
        // shown.
        bool inStrip = !showsInStrip || showsInStrip(*tab);
        if (entry.item->get_visible() != inStrip) entry.item->set_visible(inStrip);
        auto state = stateWord(*tab);
        // A frozen tab "api" is labelled "api (frozen)", a live one just "api".
        std::string label = tab->name + (state.empty() ? "" : " (" + state + ")");
        // The description carries the states in words: a pinned frozen tab gives "pinned frozen",
        // a live unpinned one an empty string.
        std::string description = tab->isPinned() ? "pinned" : "";
        if (!state.empty()) description += (description.empty() ? "" : " ") + state;
        // Only what changed is set again: each change is work for the layout and the
        // accessibility bus.
        if (entry.shownActive != active || !entry.shown) {
            // The pinned class needs no comparison of its own: a pin change builds new items, and
            // a new item has shown unset, so it passes through here.
            for (auto [on, css] : {std::pair{active, "active"}, std::pair{tab->isPinned(), "pinned"}})
                on ? entry.item->add_css_class(css) : entry.item->remove_css_class(css);
            setAccessibleSelected(*entry.select, active);
            entry.shownActive = active;
        }
        if (entry.shownLabel != label || !entry.shown) {
            entry.select->set_label(label);
            // The accessible name is the bare tab name. The state is left out because the
            // description below already gives it.
            setAccessibleLabel(*entry.select, tab->name);
            if (entry.close) setAccessibleLabel(*entry.close, "Close " + tab->name);
            entry.shownLabel = label;
        }
        if (entry.shownDescription != description || !entry.shown) {
            setAccessibleDescription(*entry.select, description);
            entry.shownDescription = description;
        }
        // Until this is set, the three blocks above run whatever the remembered values are. An
        // inactive new tab would otherwise equal the initial values and could miss its accessible
        // state.
        entry.shown = true;
    }
}

// Removes pages whose tab is no longer in the workspace. The overlay leaves the deck while the
// entry still points to it, and erase supplies the next iterator because the current one becomes
// invalid.
void ContentView::dropStalePages() {
    for (auto it = pages_.begin(); it != pages_.end();) {
        if (!workspace_->tab(it->first)) {
            deck_.remove(*it->second.overlay);
            it = pages_.erase(it);
        } else {
            ++it;
        }
    }
}

// Builds the content for a tab's kind and present state, for refreshPage to put into the page's
// overlay. The widgets here capture the tab's id, not the tab, so a page does not keep a closed
// tab alive through them.
Gtk::Widget* ContentView::makePage(const WindowWorkspace::TabRef& tab) {
    auto id = tab->id;
    switch (tab->tabKind) {
    case TabKind::welcome: {
        auto* welcome = Gtk::make_managed<WelcomeTabView>(
            [this, id](const WelcomeTabPayload& p) { transformWelcomeTab(id, p); });
        return welcome;
    }
    case TabKind::project:
    case TabKind::webBrowser: {
        // Either mark makes the tab count as frozen, the same test as in stateWord and
        // tabMenuItems. The placeholder then takes the place of the panes, with the reason if an
        // earlier restore failed.
        bool frozen = tab->isFrozen || tab->hibernation == TabHibernation::frozen;
        if (frozen) return dormantView(tab->name, false, [this, id] { wakeTab(id); }, workspace_->restoreFailure(id));
        return makeTabPaneArea(*tab, {});
    }
    case TabKind::projectHub:
        return projects_->makeHubPage(tab);
    default: {
        auto* none = Gtk::make_managed<Gtk::Label>("This kind of tab cannot be shown in this window.");
        return none;
    }
    }
}

// Brings one page in line with its tab. The content is rebuilt only when something it was built
// from has changed, since a rebuild replaces the pane widgets; pausing and resuming only add or
// remove a cover.
void ContentView::refreshPage(const WindowWorkspace::TabRef& tab) {
    // The lookup creates an empty entry for a tab without a page, and the null overlay below marks
    // it as new.
    auto& page = pages_[tab->id];
    bool created = false;
    if (!page.overlay) {
        page.overlay = Gtk::make_managed<Gtk::Overlay>();
        page.overlay->set_hexpand(true);
        page.overlay->set_vexpand(true);
        deck_.add(*page.overlay, tab->id.uuidString());
        created = true;
    }
    std::optional<UUID> treeID;
    if (tab->splitRoot) treeID = tab->splitRoot->nodeID();
    // A zoomed pane takes the place of the root as the identity of what is shown, so zooming in or
    // out counts as a tree change.
    if (tab->zoomedLeafID) treeID = *tab->zoomedLeafID;
    bool frozenWeb = tab->isFrozen;
    bool frozen = tab->hibernation == TabHibernation::frozen;
    bool follows = !frozen && paneAreaFollowsItsTab(*tab);
    // If the page was built to follow its tab and still does, a new root or zoom needs no rebuild
    // here. Going from root A to root B rebuilds the page only when one of the two is false.
    bool treeChanged = page.treeID != treeID && !(page.followsTab && follows);
    // Comparing the tab pointer catches a different tab object under the same id. The hibernation
    // test looks only at frozen or not, so going from live to paused leaves the panes mounted.
    bool rebuild = created || page.tab != tab.get() || treeChanged || page.frozenWeb != frozenWeb ||
                   page.followsTab != follows || (frozen != (page.hibernation == TabHibernation::frozen));
    if (rebuild) {
        // The old content leaves the overlay before makePage runs, so the old and new views of one
        // tab are not mounted together.
        if (page.content) page.overlay->unset_child();
        page.content = makePage(tab);
        page.overlay->set_child(*page.content);
        page.tab = tab.get();
        page.treeID = treeID;
        page.frozenWeb = frozenWeb;
        page.followsTab = follows;
    }
    // The paused cover lies over the panes, which stay mounted underneath.
    bool paused = tab->hibernation == TabHibernation::paused;
    if (paused && !page.cover) {
        auto id = tab->id;
        auto* cover = Gtk::make_managed<Gtk::Box>();
        cover->add_css_class("orvane-paused-cover");
        cover->add_css_class("background");
        cover->set_hexpand(true);
        cover->set_vexpand(true);
        // Resuming comes first and the tab is looked up again afterwards, so focus goes to the
        // session the tab has then, and nothing happens if the tab is gone.
        auto* view = dormantView(tab->name, true, [this, id] {
            workspace_->resume(id);
            if (auto t = workspace_->tab(id))
                if (auto s = t->focusedSession()) s->requestFocus();
        });
        view->set_hexpand(true);
        cover->append(*view);
        page.overlay->add_overlay(*cover);
        page.cover = cover;
    } else if (!paused && page.cover) {
        // The overlay releases the managed cover here, so the pointer must be cleared. It is also
        // what tells the next refresh that no cover is up.
        page.overlay->remove_overlay(*page.cover);
        page.cover = nullptr;
    }
    // Stored last, because the rebuild test above needs the state from the previous refresh.
    page.hibernation = tab->hibernation;
}

void ContentView::showActive() {
    auto tab = workspace_->activeTab();
    // The time from a switch to the end of the frame that shows the tab, with when our own work
    // ended and the frame's layout and paint began (benchmarks read it).
    struct Probe {
        std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point worked{}, layout{}, paint{};
        gulong handler = 0, layoutHandler = 0, paintHandler = 0;
    };
    Probe* probe = nullptr;
    // A probe is made only while tracing is on. The view must be mapped as well, since
    // get_frame_clock has no clock to give for a widget that is not realized.
    if (startupTraceEnabled() && tab && get_mapped()) {
        probe = new Probe;
        auto* clock = get_frame_clock()->gobj();
        // Runs once at the end of the frame, logs the times, then disconnects all three handlers
        // and deletes the probe. The other two hold pointers into the probe, so they have to go
        // before it does. The plus sign turns the lambda into a plain function pointer, as a C
        // callback must be.
        probe->handler = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* c, gpointer data) {
                                              auto* p = static_cast<Probe*>(data);
                                              auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                                                  std::chrono::steady_clock::now() - p->started);
                                              auto since = [&](std::chrono::steady_clock::time_point t) {
                                                  return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(
                                                                            t - p->started)
                                                                            .count());
                                              };
                                              OrvaneLog::console("[Orvane] tab switch frame: " +
                                                                 std::to_string(us.count()) + " us (ours until " +
                                                                 since(p->worked) + ", layout at " +
                                                                 since(p->layout) + ", paint at " + since(p->paint) + ")");
                                              g_signal_handler_disconnect(c, p->handler);
                                              g_signal_handler_disconnect(c, p->layoutHandler);
                                              g_signal_handler_disconnect(c, p->paintHandler);
                                              delete p;
                                          }),
                                          probe);
        auto mark = +[](GdkFrameClock*, gpointer data) {
            auto* at = static_cast<std::chrono::steady_clock::time_point*>(data);
            // Only the first signal after the switch is kept: a zero time point means that nothing
            // has been recorded yet.
            if (at->time_since_epoch().count() == 0) *at = std::chrono::steady_clock::now();
        };
        probe->layoutHandler = g_signal_connect(clock, "layout", G_CALLBACK(mark), &probe->layout);
        probe->paintHandler = g_signal_connect(clock, "paint", G_CALLBACK(mark), &probe->paint);
    }
    // Comes before the test for a tab, so that with no active tab the strip still loses its old
    // highlight.
    rebuildStrip();
    if (!tab) return;
    // Must come before the deck switches: a tab shown for the first time gets its deck child,
    // named by its id, only here.
    refreshPage(tab);
    deck_.set_visible_child(tab->id.uuidString());
    // Each welcome page is told whether it is the one in front, including those that just went
    // behind. The cast gives null for other content, and for a page that has none.
    for (auto& [id, page] : pages_)
        if (auto* w = dynamic_cast<WelcomeTabView*>(page.content)) w->setActive(id == tab->id);
    if (auto* w = dynamic_cast<WelcomeTabView*>(pages_[tab->id].content))
        w->focusCommandBar();
    else if (auto s = tab->focusedSession())
        s->requestFocus();
    if (onTitleChange) onTitleChange(tab->name);
    // A local folder's tab gets a spare shell ready for the next terminal there.
    bool local = tab->tabKind == TabKind::project && tab->rootURL && !tab->sshConnection;
    // Other kinds of tab, and SSH tabs, pass no folder. The call is still made, so the warm tab
    // learns that the active tab has changed.
    warm_->schedule(tab->id, local ? tab->rootURL : std::nullopt);
    // The frame signals come from the main loop after this function has returned, so the probe
    // still exists here.
    if (probe) probe->worked = std::chrono::steady_clock::now();
}

// ---- Opening

std::optional<UUID> ContentView::welcomeToReplace(bool replaceWelcome) const {
    // Gives an id only if the caller allows a replacement and the active tab is a welcome tab. A
    // welcome tab in the background is left alone, so callers that mean a certain one must
    // activate it first.
    if (!replaceWelcome) return std::nullopt;
    auto active = workspace_->activeTab();
    if (active && active->tabKind == TabKind::welcome) return active->id;
    return std::nullopt;
}

// Replaces the welcome tab or inserts the new tab and makes it active, so callers need not know
// which of the two took place.
void ContentView::place(const WindowWorkspace::TabRef& tab, bool replaceWelcome) {
    if (auto welcome = welcomeToReplace(replaceWelcome))
        workspace_->replace(*welcome, tab);
    else
        workspace_->insert(tab, true);
}

WindowWorkspace::TabRef ContentView::openFreeTerminal(const FreeTerminalTarget& target, bool replaceWelcome) {
    auto tab = ProjectTab::makeFreeTerminal(target);
    place(tab, replaceWelcome);
    return tab;
}

void ContentView::rememberProject(const fs::path& folder) {
    auto list = RecentStores::projects().items();
    // Removing the folder first avoids duplicates: a known folder moves to the front and the count
    // stays the same. A new folder makes a list of 10 into 11, and the last one is cut off.
    std::erase(list, folder.string());
    list.insert(list.begin(), folder.string());
    if (list.size() > 10) list.resize(10);
    RecentStores::projects().save(list);
}

// Returns null when the folder cannot be opened, after telling the user. Callers that use the tab
// have to allow for that.
WindowWorkspace::TabRef ContentView::openProject(const fs::path& folder, bool replaceWelcome) {
    std::error_code ec;
    // The error code version does not throw. A missing path, a plain file and a path that cannot
    // be examined all end in the message.
    if (!fs::is_directory(folder, ec)) {
        showMessage("Can't open " + folder.filename().string(), "The folder " + folder.string() + " does not exist.");
        return nullptr;
    }
    rememberProject(folder);
    // The tab comes from warm_, which showActive has told to prepare a shell for the active tab's
    // folder.
    auto tab = warm_->makeTerminalTab(folder);
    place(tab, replaceWelcome);
    return tab;
}

WindowWorkspace::TabRef ContentView::openWebTab(std::optional<std::string> url, bool replaceWelcome,
                                                bool privateProfile) {
    // Fills in the homepage when no address is given. Callers such as the New Web Tab command rely
    // on this and pass nothing.
    if (!url) url = ProjectTab::webHomepageURL();
    std::optional<UUID> profile;
    if (privateProfile) profile = WebBrowserProfile::privateProfileID();
    auto tab = ProjectTab::makeWebBrowser(privateProfile ? "Private" : "Web", url, std::nullopt, std::nullopt,
                                          false, profile);
    place(tab, replaceWelcome);
    WindowWorkspace::recordRecentWebTab(*tab);
    return tab;
}

// Opens a web tab from its stored record, in place of the active welcome tab if there is one. The
// address bar gets the keyboard only when the record's last address cannot be parsed.
WindowWorkspace::TabRef ContentView::reopenWebTab(const WebTabInfo& record) {
    auto tab = workspace_->reopenWebTab(record, welcomeToReplace(true));
    if (!WindowWorkspace::parsedURL(record.lastURL)) {
        // No page of its own: the address bar waits for the user, once the page view exists.
        auto leaf = tab->focusedLeafID();
        // Only the leaf id is kept for the 0.3 seconds. The focusWebAddressBar observer searches
        // the tabs for it, so a tab closed in the meantime is simply not found.
        MainQueue::after(0.3, [leaf] { OrvaneNotificationCenter::shared().post("orvane.focusWebAddressBar", leaf); });
    }
    return tab;
}

// Makes an ordinary terminal tab, then swaps its tree for a single pane that attaches to the
// session. Without a folder the tab starts as a local terminal.
WindowWorkspace::TabRef ContentView::openTmuxSession(const std::string& session, bool replaceWelcome,
                                                    const std::optional<fs::path>& folder) {
    auto tab = ProjectTab::makeFreeTerminal(folder ? FreeTerminalTarget::folder(*folder) : FreeTerminalTarget::local(),
                                            nullptr, session, true);
    auto pane = TerminalPane::make();
    pane->tmuxSessionName = session;
    pane->launchArguments = WindowWorkspace::tmuxAttachArguments(session);
    pane->workingDirectory = tab->rootURL ? tab->rootURL->string() : std::string();
    pane->parentTab = tab;
    // Only a GhosttySession has this setter, so the session name is passed on separately for that
    // kind of pane.
    if (auto* g = dynamic_cast<GhosttySession*>(pane.get())) g->setTmuxSessionName(session);
    auto leaf = SplitNode::leaf(SplitNode::PaneContent::terminal(pane), session);
    tab->splitRoot = leaf;
    // The tree was just replaced, so the focus has to name the new leaf. The earlier id would
    // point to a pane that is no longer in the tab.
    tab->setFocusedLeafID(leaf.nodeID());
    tab->name = session;
    // Marks the session's name as a custom one, set together with the name itself.
    tab->hasCustomName = true;
    place(tab, replaceWelcome);
    return tab;
}

void ContentView::showTmuxSessions(bool replaceWelcome) {
    auto active = workspace_->activeTab();
    // Attaching in the current tab is offered only for a live project tab, not for a welcome, web,
    // paused or frozen one.
    bool offerThisTab = active && active->tabKind == TabKind::project && active->hibernation == TabHibernation::live;
    WindowSheets::chooseTmuxSession(window_, offerThisTab, [this, replaceWelcome](const std::string& name, bool inNewTab) {
        if (inNewTab) {
            // The welcome tab is determined when the user picks a session, not when the sheet
            // opens, because the active tab may have changed in between.
            openTmuxFromLauncher(name, welcomeToReplace(replaceWelcome));
        } else {
            // The equals sign makes tmux match the name exactly. Without it, "dev" could also
            // attach to a session named "dev2" when no "dev" exists. The sign is quoted together
            // with the name, so the shell passes both as one argument.
            sessionTabs_->attachTmux("tmux attach-session -t " + RemoteShell::quote("=" + name), name, std::nullopt,
                                     false, std::nullopt);
            refreshPage(workspace_->activeTab());
            workspace_->save();
        }
    });
}

void ContentView::openTmuxFromLauncher(const std::string& session, std::optional<UUID> welcomeID) {
    // The tab opens where the session works, or at the active tab's folder (home without one).
    auto active = workspace_->activeTab();
    const char* home = std::getenv("HOME");
    std::string project = active && active->rootURL ? active->rootURL->string() : std::string(home ? home : "/");
    // The session's folder is looked up on a separate thread, so the window stays responsive. The
    // thread works on copies and only carries the view's pointer along; nothing is read through it
    // until the main queue has checked it.
    std::thread([this, session, project, welcomeID] {
        auto folder = LauncherFlows::tmuxTabFolder(LauncherFlows::tmuxSessionFolder(session), project);
        MainQueue::async([this, session, folder, welcomeID] {
            // The view may have been destroyed during the lookup. This compares the pointer
            // without dereferencing it, and so has to come before any member is used.
            if (!openViews().contains(this)) return;
            // The welcome tab is replaced only while it is still there and still a welcome tab.
            bool replace = false;
            if (welcomeID)
                if (auto welcome = workspace_->tab(*welcomeID); welcome && welcome->tabKind == TabKind::welcome) {
                    // openTmuxSession replaces a welcome tab only if it is active, and the user
                    // may have switched tabs during the lookup.
                    workspace_->setActive(*welcomeID);
                    replace = true;
                }
            openTmuxSession(session, replace, folder);
        });
    }).detach();
}

void ContentView::showSSHConnect(bool replaceWelcome) {
    WindowSheets::sshConnect(window_, [this, replaceWelcome](SSHConnectionInfo info) {
        // The socket path is derived from host, user and port, so it is set here, after the sheet
        // has filled them in.
        info.controlSocketPath =
            SSHConnectionManager::uniqueSocketPath(SSHConnectionManager::connectionKey(info.host, info.user, info.port));
        // User "me" on host "build" gives "me@build"; without a user the host alone is the name.
        auto name = info.user ? *info.user + "@" + info.host : info.host;
        openFreeTerminal(FreeTerminalTarget::ssh(info, name), replaceWelcome);
    });
}

void ContentView::showSSHConnectPanel() {
    // Project mode opens an SSH project tab (files, git and the agent on the host); the
    // terminal mode the host's shell alone.
    SSHConnectPanelController::show(&window_, false, [this](const SSHConnectionInfo& info, const std::string& title,
                                                            bool plain) {
        // Both branches pass false, so a tab opened from this panel is added beside an active
        // welcome tab instead of replacing it.
        if (plain) openFreeTerminal(FreeTerminalTarget::ssh(info, title), false);
        else place(ProjectTab::makeSSH(info, title), false);
    });
}

void ContentView::showProjectPicker(bool replaceWelcome) {
    auto dialog = Gtk::FileChooserNative::create("Open Project", window_, Gtk::FileChooser::Action::SELECT_FOLDER,
                                                 "Open", "Cancel");
    dialog->set_modal(true);
    // The handler holds a reference to the dialog. A native dialog is not owned by its parent
    // window, so without this it would be destroyed as soon as the function returned.
    dialog->signal_response().connect([this, dialog, replaceWelcome](int r) {
        // Any other response, such as Cancel, changes nothing. openProject still checks the chosen
        // folder.
        if (r == Gtk::ResponseType::ACCEPT && dialog->get_file()) openProject(dialog->get_file()->get_path(), replaceWelcome);
    });
    dialog->show();
}

// Carries out what was chosen on a welcome page. The choices that open a tab ask for the welcome
// tab to be replaced, so it disappears once the new tab opens; cancelling a sheet or a picker
// leaves it in place.
void ContentView::transformWelcomeTab(const UUID& welcomeID, const WelcomeTabPayload& payload) {
    using K = WelcomeTabPayload::Kind;
    // place() replaces only the active welcome tab, so the page that sent the choice has to be
    // active first.
    if (workspace_->activeTabID() != welcomeID) workspace_->setActive(welcomeID);
    switch (payload.kind) {
    case K::openWebTab:
        openWebTab(payload.url, true);
        break;
    case K::reopenWebTab:
        if (payload.webTab)
            reopenWebTab(*payload.webTab);
        else
            openWebTab(payload.url, true);
        break;
    case K::openLocalProject:
        openProject(payload.path, true);
        break;
    case K::openLocalProjectPicker:
        showProjectPicker(true);
        break;
    case K::openFreeTerminal:
        // A folder target with an empty path falls back to a plain local terminal.
        if (payload.target == WelcomeTabPayload::TerminalTarget::folder && !payload.path.empty())
            openFreeTerminal(FreeTerminalTarget::folder(payload.path), true);
        else
            openFreeTerminal(FreeTerminalTarget::local(), true);
        break;
    case K::sshQuickConnect:
        showSSHConnect(true);
        break;
    case K::openSSHBookmark:
    case K::openSSHConfig:
        if (payload.sshHost) {
            SSHConnectionInfo info;
            std::string name;
            // A bookmark supplies its own connection details, copied field by field. The port is
            // converted only when there is one, so an unset port keeps the default of
            // SSHConnectionInfo.
            if (auto* mark = payload.sshHost->bookmark()) {
                info.bookmarkID = mark->id;
                info.host = mark->host;
                info.user = mark->user;
                if (mark->port) info.port = static_cast<int>(*mark->port);
                info.identityFile = mark->identityFile;
                info.jumpHost = mark->jumpHost;
                info.remoteDirectory = mark->remoteDirectory;
                name = mark->name;
            } else {
                // A host of the user's ssh configuration: ssh resolves the alias itself.
                info.host = payload.sshHost->host();
                name = payload.sshHost->name();
            }
            // Computed after both branches, because the key needs the final host, user and port.
            info.controlSocketPath = SSHConnectionManager::uniqueSocketPath(
                SSHConnectionManager::connectionKey(info.host, info.user, info.port));
            openFreeTerminal(FreeTerminalTarget::ssh(info, name), true);
        } else {
            // Without a host there is nothing to connect to, so the user is asked for one.
            showSSHConnect(true);
        }
        break;
    case K::openTmuxSessions:
        showTmuxSessions(true);
        break;
    case K::openCanvasFile:
    case K::openCanvasPicker:
    case K::newCanvasFile:
        showMessage("Drawings can't be opened here",
                    "This build of Orvane has no drawing editor, so drawing files open in no tab.");
        break;
    }
}

void ContentView::showMessage(const std::string& title, const std::string& text) {
    WindowSheets::message(window_, title, text);
}

// ---- Tab operations

void ContentView::confirmCloseTab(const WindowWorkspace::TabRef& tab) {
    // A null tab is accepted, so callers can pass the result of a lookup directly. A project hub
    // is not closed from here.
    if (!tab || tab->tabKind == TabKind::projectHub) return;
    // A pinned tab goes to closeTab without a question; the tab menu calls this "Deactivate Tab".
    if (tab->isPinned()) {
        workspace_->closeTab(tab->id);
        return;
    }
    auto id = tab->id;
    std::string text = "Are you sure you want to close this tab?";
    auto sessions = tab->splitRoot ? tab->splitRoot->allSessions() : std::vector<std::shared_ptr<TerminalPane>>{};
    // all_of is true for an empty list, hence the first test. The milder text needs every pane to
    // have a mulvo session name; a single pane without one brings back the usual question.
    if (!sessions.empty() && std::ranges::all_of(sessions, [](auto& s) { return s->mulvoSessionName.has_value(); }))
        text = "mulvo keeps the session running: closing the tab only detaches from it.";
    auto jobs = workspace_->runningJobs(*tab);
    // Only the first job is named: "make" alone gives "Still running: make.", while "make" and
    // "vim" give "Still running: make and more."
    if (!jobs.empty()) text += "\nStill running: " + jobs.front() + (jobs.size() > 1 ? " and more" : "") + ".";
    WindowSheets::confirm(window_, "Close tab?", text, "Close", [this, id] { workspace_->closeTab(id); });
}

void ContentView::showRename(const WindowWorkspace::TabRef& tab) {
    if (!tab) return;
    auto id = tab->id;
    if (tab->tabKind == TabKind::canvas && tab->canvas) {
        workspace_->setActive(id);
        // A drawing without a file path passes an empty folder to the sheet.
        auto folder = tab->canvas->filePath ? fs::path(*tab->canvas->filePath).parent_path().string() : std::string();
        WindowSheets::renameCanvas(window_, WindowWorkspace::canvasRenameText(*tab), folder, tab->accentColor,
                                   [this, id](const std::string& text, const Color& colour) {
                                       // The result of the rename goes back to the sheet, unlike
                                       // the plain rename below, which returns nothing.
                                       return workspace_->commitCanvasRename(id, text, colour);
                                   });
        return;
    }
    WindowSheets::askText(window_, "Rename Tab", "Tab name", tab->name, "Rename",
                          [this, id](const std::string& name) { workspace_->rename(id, name); });
}

void ContentView::confirmFreeze(const WindowWorkspace::TabRef& tab) {
    if (!tab) return;
    auto id = tab->id;
    // Unsaved work blocks the freeze outright, with no way to go on from the message. Running jobs
    // only lead to a question, and with neither the tab is frozen at once.
    auto unsaved = workspace_->unsavedWork(*tab);
    if (!unsaved.empty()) {
        std::string text = "Save and quit first:";
        for (auto& u : unsaved)
            text += "\n" + u;
        return showMessage("Can't freeze " + tab->name, text);
    }
    auto jobs = workspace_->runningJobs(*tab);
    if (jobs.empty()) {
        workspace_->freeze({id});
        return;
    }
    std::string text = "These will be stopped and won't come back on wake:";
    for (auto& j : jobs)
        text += "\n" + j;
    WindowSheets::confirm(window_, "Freeze " + tab->name + "?", text, "Freeze", [this, id] { workspace_->freeze({id}); });
}

// Lists the entries that fit the tab's present state. Each action keeps only the id and looks the
// tab up when chosen; showRename, confirmFreeze and confirmCloseTab accept the null that a closed
// tab gives.
std::vector<ClosureNSMenuItem> ContentView::tabMenuItems(const WindowWorkspace::TabRef& tab) {
    auto id = tab->id;
    std::vector<ClosureNSMenuItem> items;
    items.emplace_back("Rename Tab…", std::nullopt, [this, id] { showRename(workspace_->tab(id)); });
    if (tab->tabKind == TabKind::webBrowser && !tab->projectID)
        items.emplace_back(tab->isPinned() ? "Unpin Tab" : "Pin Tab", std::nullopt,
                           [this, id, pinned = tab->isPinned()] { workspace_->setPinned(id, !pinned); });
    // Exactly one group of entries can follow: Wake for a frozen tab, Resume for a paused one, or
    // Freeze, with or without Pause, for a tab that allows it.
    bool sleeping = tab->isFrozen || tab->hibernation == TabHibernation::frozen;
    if (sleeping)
        items.emplace_back("Wake Tab", std::nullopt, [this, id] { wakeTab(id); });
    else if (tab->hibernation == TabHibernation::paused)
        items.emplace_back("Resume Tab", std::nullopt, [this, id] { workspace_->resume(id); });
    else if (workspace_->canHibernate(*tab) || tab->canFreeze()) {
        items.emplace_back("Freeze Tab", std::nullopt, [this, id] { confirmFreeze(workspace_->tab(id)); });
        // Pause asks for more than Freeze: a tab that qualifies through canFreeze alone does not
        // get it, and neither does one with an SSH connection.
        if (workspace_->canHibernate(*tab) && !tab->sshConnection)
            items.emplace_back("Pause Tab", std::nullopt, [this, id] {
                if (auto skipped = workspace_->pause({id}); !skipped.empty())
                    showMessage("Can't pause this tab", skipped.front());
            });
    }
    for (auto& [title, fn] : projects_->tabMenuItems(tab)) items.emplace_back(title, std::nullopt, fn);
    items.emplace_back(tab->isPinned() ? "Deactivate Tab" : "Close Tab", std::nullopt,
                       [this, id] { confirmCloseTab(workspace_->tab(id)); });
    return items;
}

// ---- Commands

void ContentView::handleTabCommand(const std::string& command) {
    auto tab = workspace_->activeTab();
    // Next and previous come before the test for a tab, because they need no active one. The
    // commands further down do, and unknown words fall through without effect.
    if (command == "next") return workspace_->activateNeighbour(1);
    if (command == "previous") return workspace_->activateNeighbour(-1);
    if (!tab) return;
    if (command == "rename") return showRename(tab);
    if (command == "pin") {
        // setPinned reports a refusal by returning false, and the user is then told which tabs can
        // be pinned.
        if (!workspace_->setPinned(tab->id, !tab->isPinned()))
            showMessage("Can't pin " + tab->name, "Only web tabs that belong to no project can be pinned.");
        return;
    }
    if (command == "freeze") return confirmFreeze(tab);
    if (command == "wake") return wakeTab(tab->id);
    if (command == "pause") {
        auto skipped = workspace_->pause({tab->id});
        if (!skipped.empty()) showMessage("Can't pause " + tab->name, skipped.front());
        return;
    }
    if (command == "resume") {
        workspace_->resume(tab->id);
        return;
    }
}

void ContentView::handlePaneCommand(const std::string& id) {
    auto tab = workspace_->activeTab();
    if (!tab || !tab->hostsPanes()) return;
    const std::string p = "_builtin.pane.";
    if (!id.starts_with(p)) return;
    // Cuts off the prefix, so "_builtin.pane.layout.tiled" becomes "layout.tiled".
    auto c = id.substr(p.size());
    // Must run before the commands below change the tree. It also runs for a word that none of
    // them matches.
    tab->resumeIfPausedBeforePaneChange();
    if (c == "web_split_h") tab->splitFocusedWithWebPane(SplitDirection::horizontal);
    else if (c == "web_split_v") tab->splitFocusedWithWebPane(SplitDirection::vertical);
    else if (c == "zoom") tab->toggleZoom();
    else if (c == "equalize") tab->equalizeAllPanes();
    else if (c == "sync") tab->isSyncInputEnabled = !tab->isSyncInputEnabled;
    else if (c == "layout.even_h") tab->applyLayout(LayoutPreset::evenHorizontal);
    else if (c == "layout.even_v") tab->applyLayout(LayoutPreset::evenVertical);
    else if (c == "layout.main_v") tab->applyLayout(LayoutPreset::mainVertical);
    else if (c == "layout.main_h") tab->applyLayout(LayoutPreset::mainHorizontal);
    else if (c == "layout.tiled") tab->applyLayout(LayoutPreset::tiled);
    else if (c == "mark") tab->markOrSwap();
    else if (c == "rotate") tab->rotatePanes(true);
    else if (c == "rotate_ccw") tab->rotatePanes(false);
    else if (c == "numbers") tab->showPaneNumbers = !tab->showPaneNumbers;
    else if (c == "rename") {
        auto leafID = tab->focusedLeafID();
        auto leaf = tab->splitRoot ? tab->splitRoot->findLeaf(leafID) : std::nullopt;
        // The sheet answers later, when the tab may be closed. The weak pointer neither keeps the
        // tab alive nor touches it once it is gone.
        std::weak_ptr<ProjectTab> weak = tab;
        WindowSheets::askText(window_, "Rename Pane", "Pane name", leaf && leaf->paneName ? *leaf->paneName : "",
                              "Rename", [this, weak, leafID](const std::string& name) {
                                  if (auto t = weak.lock()) {
                                      // An empty answer removes the pane's own name instead of
                                      // storing an empty one.
                                      t->setPaneName(leafID, name.empty() ? std::nullopt : std::optional(name));
                                      refreshPage(t);
                                      workspace_->save();
                                  }
                              });
        // Nothing has changed yet at this point; the sheet's callback refreshes the page and saves
        // once there is an answer.
        return;
    } else if (c == "break") {
        // The pane becomes a new active tab if breakOutLeaf yields one. The old tab is refreshed
        // and saved below either way.
        if (auto out = tab->breakOutLeaf(tab->focusedLeafID())) workspace_->insert(out, true);
    } else {
        // An unknown command leaves before the refresh and the save.
        return;
    }
    refreshPage(tab);
    workspace_->save();
}

void ContentView::observeCommands() {
    auto on = [this](const std::string& name, std::function<void(const OrvaneNotification&)> fn) {
        // Each open window registers the same observers, so a notification reaches them all. The
        // test at delivery lets only the key window act; without it, one command would run once in
        // each window.
        observations_.emplace_back(name, [this, fn = std::move(fn)](const OrvaneNotification& n) {
            if (!isKeyMain || isKeyMain()) fn(n);
        });
    };
    // Gives the fallback both for a missing key and for a value that is not a boolean.
    auto flag = [](const OrvaneNotification& n, const char* key, bool fallback) {
        auto it = n.userInfo.find(key);
        return it != n.userInfo.end() && it->is_boolean() ? it->get<bool>() : fallback;
    };
    on("orvane.newTab", [this](const OrvaneNotification&) { workspace_->presentWelcomeTab(); });
    on("orvane.newFreeTerminal", [this, flag](const OrvaneNotification& n) {
        if (flag(n, "ssh", false))
            showSSHConnect(false);
        else
            openFreeTerminal(FreeTerminalTarget::local());
    });
    on("orvane.newWebTab",
       [this, flag](const OrvaneNotification& n) { openWebTab(std::nullopt, false, flag(n, "private", false)); });
    on("orvane.openURLInNewWebTab", [this, flag](const OrvaneNotification& n) {
        // The pointer form of any_cast gives null for another type instead of throwing, so a
        // notification without a std::string is ignored. The observers below use the same test.
        auto* url = std::any_cast<std::string>(&n.object);
        if (!url) return;
        // A missing flag means foreground. A background tab is inserted without being activated,
        // and so does not replace a welcome tab.
        if (flag(n, "foreground", true))
            openWebTab(*url);
        else
            workspace_->insert(ProjectTab::makeWebBrowser("Web", *url), false);
    });
    on("orvane.openProjectTabAt", [this](const OrvaneNotification& n) {
        if (auto* path = std::any_cast<std::string>(&n.object)) openProject(*path);
    });
    on("orvane.openExcalidrawFile", [this](const OrvaneNotification&) {
        showMessage("Drawings can't be opened here",
                    "This build of Orvane has no drawing editor, so drawing files open in no tab.");
    });
    on("orvane.closeActiveTab", [this](const OrvaneNotification&) { confirmCloseTab(workspace_->activeTab()); });
    on("orvane.switchTab", [this](const OrvaneNotification& n) {
        auto it = n.userInfo.find("index");
        if (it == n.userInfo.end() || !it->is_number_integer()) return;
        auto index = it->get<long>();
        const auto& tabs = workspace_->tabs();
        // The index counts from 0. The negative test has to come first, since -1 cast to size_t
        // would become a huge number; an index past the end is ignored.
        if (index >= 0 && static_cast<std::size_t>(index) < tabs.size()) workspace_->setActive(tabs[index]->id);
    });
    on("orvane.openSSHConnect", [this](const OrvaneNotification&) { showSSHConnectPanel(); });
    on("orvane.focusWebAddressBar", [this](const OrvaneNotification& n) {
        auto* leafID = std::any_cast<UUID>(&n.object);
        if (!leafID) return;
        for (auto& t : workspace_->tabs()) {
            std::shared_ptr<WebBrowserViewModel> model;
            // A tab with a pane tree is searched leaf by leaf, while one without a tree holds its
            // browser model itself. The search ends at the first leaf that has a web model.
            if (t->splitRoot) {
                if (auto leaf = t->splitRoot->findLeaf(*leafID)) model = leaf->content.webPtr();
            } else if (t->focusedLeafID() == *leafID) {
                model = t->webBrowser;
            }
            if (model) {
                // A model may have no page view at the moment, and there is then nothing to focus.
                if (auto* page = WebPageView::viewFor(model)) page->focusAddressBar();
                return;
            }
        }
    });
    on(SSHConnectionManager::kConnectionDroppedNotification, [this](const OrvaneNotification& n) {
        auto key = n.userInfo.find("connectionKey");
        if (key != n.userInfo.end() && key->is_string())
            SSHTabHooks::handleConnectionDropped(workspace_->tabs(), key->get<std::string>());
    });
    on("orvane.tmuxCommand", [this](const OrvaneNotification& n) {
        auto* id = std::any_cast<std::string>(&n.object);
        if (id && *id == "_builtin.tmux.attach") showTmuxSessions(false);
    });
    on("orvane.toggleSplitVertical", [this](const OrvaneNotification&) {
        if (auto t = workspace_->activeTab(); t && t->tabKind == TabKind::project && t->hibernation == TabHibernation::live) {
            // The request named vertical uses SplitDirection::horizontal, and the one named
            // horizontal uses SplitDirection::vertical. Changing the arguments to match the names
            // would swap the two commands.
            t->splitFocused(SplitDirection::horizontal);
            refreshPage(t);
            workspace_->save();
        }
    });
    on("orvane.toggleSplitHorizontal", [this](const OrvaneNotification&) {
        if (auto t = workspace_->activeTab(); t && t->tabKind == TabKind::project && t->hibernation == TabHibernation::live) {
            t->splitFocused(SplitDirection::vertical);
            refreshPage(t);
            workspace_->save();
        }
    });
    on("orvane.closeSplitPane", [this](const OrvaneNotification&) {
        auto t = workspace_->activeTab();
        if (!t) return;
        // With a single pane the command means the whole tab, so it goes through the same
        // confirmation as closing the tab.
        if (!t->isSplit()) return confirmCloseTab(t);
        t->closeLeaf(t->focusedLeafID());
        refreshPage(t);
        workspace_->save();
    });
    on("orvane.switchPane", [this](const OrvaneNotification&) {
        if (auto t = workspace_->activeTab()) t->focusNext();
    });
    on("orvane.switchPanePrevious", [this](const OrvaneNotification&) {
        if (auto t = workspace_->activeTab()) t->focusPrevious();
    });
    on("orvane.paneCommand", [this](const OrvaneNotification& n) {
        if (auto* id = std::any_cast<std::string>(&n.object)) handlePaneCommand(*id);
    });
    on("orvane.tabCommand", [this](const OrvaneNotification& n) {
        if (auto* c = std::any_cast<std::string>(&n.object)) handleTabCommand(*c);
    });
    // Tree changes made elsewhere (a pane that asked to split, a web pane that opened one).
    on("orvane.layoutDidChange", [this](const OrvaneNotification&) {
        for (auto& t : workspace_->tabs())
            if (pages_.contains(t->id)) refreshPage(t);
    });
}

void ContentView::installKeyMonitor() {
    auto keys = Gtk::EventControllerKey::create();
    // In the capture phase the window sees a key before the focused widget does. Otherwise a
    // focused terminal could consume the tab shortcuts first.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint keycode, Gdk::ModifierType state) { return onKey(keyval, keycode, state); }, false);
    window_.add_controller(keys);
}

// Returning true ends the handling of the key; returning false lets it go on to the focused
// widget.
bool ContentView::onKey(guint keyval, guint, Gdk::ModifierType state) {
    using M = Gdk::ModifierType;
    // Keeps only the four modifiers that matter, so Caps Lock or a held mouse button does not stop
    // a shortcut from matching.
    auto mods = state & (M::CONTROL_MASK | M::SHIFT_MASK | M::ALT_MASK | M::SUPER_MASK);
    // Alt+1…9 picks a tab, Alt+0 the last one, as terminals on this desktop do.
    if (mods == M::ALT_MASK && keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) {
        // navigationOrder, when set, decides which tabs the numbers refer to, so they can follow
        // an order other than the workspace's.
        std::vector<UUID> ids;
        if (navigationOrder) ids = navigationOrder();
        else
            for (auto& t : workspace_->tabs()) ids.push_back(t->id);
        if (ids.empty()) return false;
        // With five tabs, Alt+3 gives index 2 and Alt+0 gives 4. Alt+9 gives 8, which is out of
        // range: no tab changes, but the key is still consumed.
        std::size_t index = keyval == GDK_KEY_0 ? ids.size() - 1 : keyval - GDK_KEY_1;
        if (index < ids.size()) workspace_->setActive(ids[index]);
        return true;
    }
    if (mods == M::CONTROL_MASK && (keyval == GDK_KEY_Page_Down || keyval == GDK_KEY_Page_Up)) {
        int step = keyval == GDK_KEY_Page_Down ? 1 : -1;
        // Without an order of its own, or with an empty one, the window leaves the step to the
        // workspace.
        auto ids = navigationOrder ? navigationOrder() : std::vector<UUID>{};
        if (ids.empty()) {
            workspace_->activateNeighbour(step);
            return true;
        }
        auto active = workspace_->activeTabID();
        auto at = std::find(ids.begin(), ids.end(), active.value_or(UUID()));
        auto n = static_cast<long>(ids.size());
        // Adding n before the second remainder keeps the result from being negative. With four
        // tabs, going back from index 0 gives -1, then 3; going forward from 3 gives 4 % 4 = 0. If
        // the active tab is not in the list, the first one is chosen.
        long next = at == ids.end() ? 0 : ((at - ids.begin() + step) % n + n) % n;
        workspace_->setActive(ids[static_cast<std::size_t>(next)]);
        return true;
    }
    return false;
}

// ---- Socket coordinator

void ContentView::configureCoordinator() {
    // Connects socket requests for this window to the same functions that the user interface uses.
    // The callbacks capture this, so they are valid only until the destructor unregisters the
    // provider.
    if (!coordinator_) coordinator_ = std::make_shared<OrvaneAppStateCoordinator>(workspace_->windowID);
    auto& c = *coordinator_;
    c.tabs = [this] { return workspace_->tabs(); };
    c.tabIDs = [this] {
        std::vector<UUID> ids;
        for (auto& t : workspace_->tabs())
            ids.push_back(t->id);
        return ids;
    };
    c.activeTabID = [this] { return workspace_->activeTabID(); };
    c.setActiveTabID = [this](const UUID& id) { workspace_->setActive(id); };
    c.closeTab = [this](const UUID& id) { return workspace_->closeTab(id); };
    c.renameTab = [this](const UUID& id, const std::string& name) { workspace_->rename(id, name); };
    // The result is null when the folder does not exist, and the message about it appears in the
    // window.
    c.addProjectTab = [this](const fs::path& folder) { return openProject(folder); };
    c.addFreeTerminal = [this](const FreeTerminalTarget& target) { return openFreeTerminal(target); };
    c.addWebTab = [this](const std::optional<std::string>& url, const std::optional<UUID>& profile) {
        return openWebTab(url, false, profile && *profile == WebBrowserProfile::privateProfileID());
    };
    c.setTabPinned = [this](const UUID& id, bool pinned) { workspace_->setPinned(id, pinned); };
    // An empty result from the check below means that nothing stands in the way. Otherwise the
    // reasons are returned and no tab is frozen, not even those in the list that had none.
    c.freezeTabs = [this](const std::vector<UUID>& ids, bool force) -> std::vector<std::string> {
        if (!force) {
            // Without force, what a freeze would stop holds the request back.
            std::vector<std::string> reasons;
            // Ids that this window does not know add no reason. A tab "api" running make adds
            // "api: make".
            for (auto& id : ids)
                if (auto t = workspace_->tab(id)) {
                    for (auto& u : workspace_->unsavedWork(*t))
                        reasons.push_back(t->name + ": " + u);
                    for (auto& j : workspace_->runningJobs(*t))
                        reasons.push_back(t->name + ": " + j);
                }
            if (!reasons.empty()) return reasons;
        }
        return workspace_->freeze(ids);
    };
    c.pauseTabs = [this](const std::vector<UUID>& ids) { workspace_->pause(ids); };
    c.insertTab = [this](const WindowWorkspace::TabRef& t) { workspace_->insert(t, true); };
    c.detachPane = [this](const UUID& tabID, const std::optional<UUID>& leafID) {
        auto t = workspace_->tab(tabID);
        if (!t) return false;
        // A tab's only pane stays: taking the whole tab out of the list is not offered here.
        // The window's pane home (see MainWindowPaneHome) takes the pane back.
        bool moved = SatelliteWindow::detachPane(t, leafID, SatelliteWindow::homeOf(window_));
        if (moved) refreshPage(t);
        return moved;
    };
    // The answer is read from the tab's state after the attempt, not from the result of wake. A
    // tab that was already live thus reports true, and an unknown id reports false.
    c.wakeTabs = [this](const std::vector<UUID>& ids) {
        std::map<UUID, bool> out;
        for (auto& id : ids) {
            workspace_->wake(id, false);
            auto t = workspace_->tab(id);
            out[id] = t && t->hibernation == TabHibernation::live && !t->isFrozen;
        }
        return out;
    };
    // The snapshots follow the order of tabs(). A tab without a pane tree still gets an entry,
    // with no panes, so the positions match.
    c.tabSnapshots = [this] {
        std::vector<TabSnapshot> out;
        for (auto& t : workspace_->tabs()) {
            TabSnapshot s;
            s.isCanvasTab = t->tabKind == TabKind::canvas;
            s.canvasEngine = t->terminalEngine == TerminalEngine::canvas;
            if (t->splitRoot)
                for (auto& pane : t->splitRoot->allSessions()) {
                    TabSnapshot::Pane p;
                    p.id = pane->id;
                    p.isStarted = pane->isStarted();
                    p.childExited = pane->childExited();
                    // Only a GhosttySession knows its foreground job; for other panes the field
                    // keeps its default.
                    if (auto* g = dynamic_cast<GhosttySession*>(pane.get())) p.foregroundJobName = g->foregroundJobName;
                    p.mulvoSessionName = pane->mulvoSessionName;
                    s.panes.push_back(p);
                }
            out.push_back(std::move(s));
        }
        return out;
    };
    // Registration comes last, so the callbacks above are in place before the server can ask for
    // this window.
    OrvaneIPCServer::shared().registerProvider(coordinator_, workspace_->windowID);
}

} // namespace orvane
