/*
 * Runs the desktop process from start-up to quit around a single main window, held in main_.
 * Start-up loads settings, applies the appearance, builds the menu and queues the later launch
 * work; activation, the socket methods, the menu and the hot key then all reach the window through
 * openMainWindow or ensureWindow. A timed claim on the primary window keeps two of them from
 * opening together, and isAsking_ keeps the close and quit questions from overlapping. Quitting
 * passes through runQuitSequence, which does its work once, before the main loop ends.
 */
#include "shell/views/OrvaneApplication.h"

#include "foundation/AppSettings.h"
#include "workspace/ProjectTab.h"
#include "AtomicFileWriter.h"
#include "ipc/ConfigHandler.h"
#include "ipc/EditorHandler.h"
#include "foundation/OrvaneConfigFile.h"
#include "foundation/OrvaneEventBus.h"
#include "ipc/OrvaneIPCConnection.h"
#include "ipc/OrvaneIPCRouter.h"
#include "ipc/OrvaneIPCServer.h"
#include "ipc/PaneHandler.h"
#include "git/GitHandler.h"
#include "notes/NotesHandler.h"
#include "plugins/PluginHandler.h"
#include "ipc/WindowHandler.h"
#include "ipc/WorkspaceHandler.h"
#include "observability/OrvaneAnalytics.h"
#include "platform/OrvaneLog.h"
#include "platform/ui/SystemAppearance.h"
#include "plugins/PluginManager.h"
#include "projects/OrvaneProjectStore.h"
#include "workspace/SpaceStore.h"
#include "workspace/TabGroupStore.h"
#include "projects/ProjectHandler.h"
#include "projects/TaskCompletionNotifier.h"
#include "shell/AppearanceManager.h"
#include "shell/DisplayReconfiguration.h"
#include "shell/ExcalidrawDefaultAppPrompt.h"
#include "shell/MulvoSessions.h"
#include "shell/OpenedItems.h"
#include "shell/OrvaneCLIInstaller.h"
#include "shell/OrvaneWindowLifecycle.h"
#include "shell/PreferencesWindowController.h"
#include "settings/views/SettingsWindow.h"
#include "shell/QuitSummary.h"
#include "shell/ShellCommands.h"
#include "shell/SimulatorService.h"
#include "shell/StartupTrace.h"
#include "shell/views/AboutWindow.h"
#include "shell/views/OrvaneKeyWindowGuard.h"
#include "ssh/SSHTabHooks.h"
#include "ssh/SSHHandler.h"
#include "terminal/TerminalDiagnostics.h"
#include "terminal/TerminalHandler.h"
#include "terminal/TerminalProcessServices.h"
#include "terminal/TTYProcessSuspender.h"
#include "ssh/SSHConnectionManager.h"
#include "workspace/PaneMenu.h"
#include "workspace/ParkedSessions.h"
#include "workspace/views/SatelliteWindow.h"
#include "workspace/WindowSessionStore.h"
#include "workspace/WindowsRegistry.h"

#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#include <glib-unix.h>

#include <ctime>
#include <thread>
#include <fmt/format.h>

#include <cstdio>

namespace orvane {
namespace {

// Set by the constructor and read by the free functions and signal callbacks here, which have no
// this to work with. They test it for null before use.
OrvaneApplication* gApp = nullptr;

// "window.openNew": a second launch asks for a window.

Gtk::MessageDialog* makeAlert(Gtk::Window* parent, const std::string& title, const std::string& text,
                              bool warning) {
    // Both forms are modal and start without buttons, so the caller adds them. The dialog is a
    // plain heap object: the callers in this file delete it in their response handler.
    auto* d = parent ? new Gtk::MessageDialog(*parent, title, false,
                                              warning ? Gtk::MessageType::WARNING : Gtk::MessageType::INFO,
                                              Gtk::ButtonsType::NONE, true)
                     : new Gtk::MessageDialog(title, false,
                                              warning ? Gtk::MessageType::WARNING : Gtk::MessageType::INFO,
                                              Gtk::ButtonsType::NONE, true);
    d->set_secondary_text(text);
    // Its title is its accessible name: assistive tools and tests find the alert by it.
    d->set_title(title);
    return d;
}

// Runs show with the main window once one is on screen, trying every half second for about
// ten seconds: alerts decided during start-up wait for the window they belong to.
void presentWhenThereIsAWindow(std::function<void(MainWindow&)> show, int attemptsLeft = 20) {
    // The first try is immediate and the twentieth comes 9.5 seconds later. If that one also finds
    // no visible window, the next call has no attempts left and show is dropped without being
    // called.
    auto* app = OrvaneApplication::current();
    if (!app || attemptsLeft <= 0) return;
    auto* w = app->mainWindow();
    if (!w || !w->get_visible()) {
        // The lambda is mutable because it moves the callback onward into the next attempt,
        // instead of copying it each half second.
        MainQueue::after(0.5, [show = std::move(show), attemptsLeft]() mutable {
            presentWhenThereIsAWindow(std::move(show), attemptsLeft - 1);
        });
        return;
    }
    show(*w);
}

void showNotice(Gtk::Window* parent, const std::string& title, const std::string& text, bool warning) {
    auto* d = makeAlert(parent, title, text, warning);
    d->add_button("OK", Gtk::ResponseType::OK);
    // Closing the alert by its frame also counts as a response, so this one handler frees it in
    // either case.
    d->signal_response().connect([d](int) { delete d; });
    d->show();
}

// The window's left edge and its bottom edge, measured up from the bottom of the screen, from
// the X server; none elsewhere, where GTK 4 does not tell a window where it was placed.
std::optional<std::pair<int, int>> screenOrigin(Gtk::Window& w) {
    // A window that has not been realized has no surface yet and gets no origin, just like one on
    // a display that is not X11.
    auto display = w.get_display();
    auto surface = w.get_surface();
    if (!display || !surface || !GDK_IS_X11_DISPLAY(display->gobj())) return std::nullopt;
    Display* x = gdk_x11_display_get_xdisplay(display->gobj());
    Window xid = gdk_x11_surface_get_xid(surface->gobj());
    int rx = 0, ry = 0;
    Window child;
    if (!XTranslateCoordinates(x, xid, DefaultRootWindow(x), 0, 0, &rx, &ry, &child)) return std::nullopt;
    // The X window holds the shadow around the frame too.
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(w.gobj()), &sx, &sy);
    int left = rx + static_cast<int>(sx), top = ry + static_cast<int>(sy);
    // X counts downwards from the top, so the bottom edge is subtracted from the screen height.
    // With ry 88, a shadow offset of 12 and a height of 800 on a screen of 1080, top is 100 and
    // the result is 1080 - 900 = 180.
    return std::pair{left, DisplayHeight(x, DefaultScreen(x)) - (top + w.get_height())};
}

// The application's windows as the window methods see them.
WindowHandler::Platform windowPlatform() {
    WindowHandler::Platform p;
    // Lists every window of the application, not just main ones. A window without a registered id
    // or a known origin is still listed, with those fields left at their defaults.
    p.windows = [] {
        std::vector<WindowHandler::PlatformWindow> out;
        auto* app = OrvaneApplication::current();
        if (!app) return out;
        std::map<OrvaneWindowLifecycle::WindowHandle, UUID> ids;
        {
            // The map is copied under the lock and read after it, so the lock is not held during
            // the GTK and X calls in the loop.
            std::lock_guard lock(OrvaneWindowLifecycle::mappingLock);
            ids = OrvaneWindowLifecycle::windowToID;
        }
        for (auto* w : app->get_windows()) {
            WindowHandler::PlatformWindow f;
            f.handle = w->gobj();
            if (auto it = ids.find(f.handle); it != ids.end()) f.windowID = it->second;
            if (auto origin = screenOrigin(*w)) {
                f.x = origin->first;
                f.y = origin->second;
            }
            f.width = w->get_width();
            f.height = w->get_height();
            f.isKey = w->is_active();
            f.isVisible = w->get_visible() && w->get_mapped();
            f.isFullScreen = w->is_fullscreen();
            out.push_back(f);
        }
        return out;
    };
    // The handle is only compared with the live windows' pointers and never dereferenced, so a
    // handle whose window has gone simply matches nothing.
    auto each = [](const void* handle, auto&& fn) {
        if (auto* app = OrvaneApplication::current())
            for (auto* w : app->get_windows())
                if (static_cast<const void*>(w->gobj()) == handle) fn(*w);
    };
    p.activateApplication = [] {
        if (auto* app = OrvaneApplication::current())
            if (auto* w = app->mainWindow()) w->present();
    };
    p.raise = [each](const void* h) { each(h, [](Gtk::Window& w) { w.present(); }); };
    // destroy() skips the close-request signal, so a window closed through this method does not
    // ask the user first. The destroy handler still runs and clears main_ when the main window
    // goes.
    p.close = [each](const void* h) { each(h, [](Gtk::Window& w) { w.destroy(); }); };
    p.hasVisibleWindow = [] {
        auto* app = OrvaneApplication::current();
        return app && app->hasVisibleWindow();
    };
    p.ensureWindow = [] {
        if (auto* app = OrvaneApplication::current()) app->ensureWindow(OrvaneReopenSource::reopen);
    };
    return p;
}

// The pane methods, with what only the windows can do for them.
void installPaneSocketHandler() {
    auto& hooks = PaneHandler::hooks();
    // The map runs from handle to id, so finding a window by its id takes a scan. The lock is
    // released before present(), and an unknown id leaves the windows as they are.
    hooks.bringForward = [](const UUID& windowID) {
        std::optional<OrvaneWindowLifecycle::WindowHandle> handle;
        {
            std::lock_guard lock(OrvaneWindowLifecycle::mappingLock);
            for (auto& [h, id] : OrvaneWindowLifecycle::windowToID)
                if (id == windowID) handle = h;
        }
        auto* app = OrvaneApplication::current();
        if (!app) return;
        for (auto* w : app->get_windows())
            if (handle && static_cast<const void*>(w->gobj()) == *handle) {
                w->present();
            }
    };
    // Any active window of the application counts here, including ones that are not the main
    // window.
    hooks.applicationIsActive = [] {
        auto* app = OrvaneApplication::current();
        if (!app) return false;
        for (auto* w : app->get_windows())
            if (w->is_active()) return true;
        return false;
    };
    hooks.recallAll = [] { return SatelliteWindow::sendAllHome(); };
    PaneHandler::install();
}

} // namespace

// Connects the socket's method groups to their handlers. Some are objects given to the router,
// others install themselves, and the window and pane groups also need the callbacks defined above
// to reach GTK windows.
void OrvaneApplication::installSocketHandlers() {
    auto& router = OrvaneIPCServer::shared().router();
    router.setHandler("window", std::make_shared<WindowHandler>(windowPlatform()));
    router.setHandler("workspace", std::make_shared<WorkspaceHandler>());
    WorkspaceHandler::installStores();
    router.setHandler("git", std::make_shared<GitHandler>());
    EditorHandler::install();
    NotesHandler::install();
    router.setHandler("plugin", std::make_shared<PluginHandler>());
    (void)OrvaneProjectStore::shared();
    installProjectSocketHandlers(router);
    router.setHandler("ssh", std::make_shared<SSHHandler>());
    router.setHandler("terminal", std::make_shared<TerminalHandler>());
    installPaneSocketHandler();
    TerminalActivityMonitor::shared().start();
    // Processes a crashed run left stopped are continued before any window opens.
    PausedProcessLedger::recoverAfterCrash(PausedProcessLedger::defaultPath());
    // The config handler is not created here but looked up in the router. If it is absent or of
    // another type, no reapplier is added.
    if (auto config = std::dynamic_pointer_cast<ConfigHandler>(router.handlerFor("config"))) {
        // The settings model caches the terminal, appearance, font and preview keys.
        config->addReapplier([](const std::string& key) {
            // False tells the handler that this key is not one the settings model reapplies. The
            // appearance mode needs a further step, because refreshing the cached value does not
            // restyle anything by itself.
            if (!AppSettings::shared().reapply(key)) return false;
            if (key == "orvane.appearance.mode") AppearanceManager::shared().applyAppearance();
            return true;
        });
    }
    // Changes that cannot reach the disk are told to the user once, in the window they see.
    OrvaneConfigFile::shared().setSaveProblemHandler([](const std::string& problem) {
        // The notice is built from the main queue, where GTK calls belong, and from there it waits
        // for a visible window. The text is captured by value since it outlives this call.
        MainQueue::async([problem] {
            presentWhenThereIsAWindow([problem](MainWindow& w) {
                showNotice(&w, "Settings are not being saved", problem, true);
            });
        });
    });
}

// ensureWindow writes these words to analytics and to the terminal log. The return after the
// switch covers a value outside the enumerators, so the result is never empty.
std::string toRaw(OrvaneReopenSource source) {
    switch (source) {
    case OrvaneReopenSource::shortcut:
        return "shortcut";
    case OrvaneReopenSource::menu:
        return "menu";
    case OrvaneReopenSource::reopen:
        return "reopen";
    case OrvaneReopenSource::other:
        return "other";
    }
    return "other";
}

OrvaneApplication::OrvaneApplication(std::vector<std::string> openedItems)
    // Single instance is the socket hand-off under the storage root's lock, not D-Bus.
    : Gtk::Application("dev.orvane.Orvane", Gio::Application::Flags::NON_UNIQUE),
      openedItems_(std::move(openedItems)) {
    gApp = this;
}

Glib::RefPtr<OrvaneApplication> OrvaneApplication::create(std::vector<std::string> openedItems) {
    // A new object already carries one reference, and this call takes it over without adding
    // another.
    return Glib::make_refptr_for_instance<OrvaneApplication>(new OrvaneApplication(std::move(openedItems)));
}

OrvaneApplication* OrvaneApplication::current() {
    return gApp;
}

void OrvaneApplication::applyAppearance() {
    AppearanceManager::shared().applyAppearance();
}

// The flag is set once, by runQuitSequence, and nothing here resets it. The close handler reads it
// to let windows go without a question.
bool OrvaneApplication::isTerminating() const {
    return OrvaneWindowLifecycle::isTerminating.load();
}

// Reached through the applier that on_startup installs. appliedDark_ is empty at first, so the
// first call always styles. Going from dark to system on a desktop that prefers dark gives true
// both times and returns early.
void OrvaneApplication::applyAppearanceMode(AppAppearanceMode mode) {
    bool dark = mode == AppAppearanceMode::dark ||
                (mode == AppAppearanceMode::system && SystemAppearance::shared().prefersDark());
    // Styles are parsed again only when the light or dark choice really changes.
    if (appliedDark_ && *appliedDark_ == dark) return;
    appliedDark_ = dark;
    if (auto settings = Gtk::Settings::get_default())
        settings->property_gtk_application_prefer_dark_theme() = dark;
    installApplicationStyles(dark);
}

// The order matters: settings come before the appearance that reads them, the appearance before
// any window is drawn, and the services and menu before the first window is built.
void OrvaneApplication::on_startup() {
    Gtk::Application::on_startup();
    startupTrace("toolkit started");
    // Windows carry the installed icon, named like the desktop entry.
    Gtk::Window::set_default_icon_name(Gio::Application::get_id());
    // The application keeps running without windows.
    hold();
    // Will finish launching: the appearance before any window is drawn.
    (void)AppSettings::shared();
    // New tabs draw their terminals with the engine the setting names.
    ProjectTabDefaults::terminalEngine = [] { return AppSettings::shared().terminalEngine(); };
    startupTrace("settings loaded");
    // The applier has to be in place before the applyAppearance() call below, which reaches
    // applyAppearanceMode through it.
    AppearanceManager::shared().setApplier([this](AppAppearanceMode mode) { applyAppearanceMode(mode); });
    // The mode is read again after the 0.3 seconds, not when the change arrives. A user who picks
    // fixed light or dark in between keeps that choice.
    SystemAppearance::shared().start([this](bool) {
        MainQueue::after(0.3, [this] {
            if (AppSettings::shared().appearanceMode() == AppAppearanceMode::system) applyAppearance();
        });
    });
    applyAppearance();
    startupTrace("appearance applied");
    registerServices();
    // This registers the actions that the MainWindow constructor looks up to disable some of them,
    // so it has to run before a window is created.
    buildMenu();
    // The pointer's deleter does nothing, so it lends out this object without owning a reference
    // to it.
    SettingsWindow::installOpener(Glib::RefPtr<Gtk::Application>(this, [](Gtk::Application*) {}));
    TaskCompletionNotifier::shared().start();
    // Control sockets a crash left behind, off the main thread: each is checked with ssh.
    std::thread([] { SSHConnectionManager::removeStaleSockets(); }).detach();
    SSHTabHooks::install();
    // Gives requests that name no window a target: the key window if there is one, otherwise the
    // main window, otherwise none.
    OrvaneIPCServer::shared().setKeyWindowIDSource([this]() -> std::optional<UUID> {
        if (auto key = OrvaneWindowLifecycle::keyWindowID()) return key;
        // Requests come from a terminal that has the focus: the one main window still serves them.
        if (main_) return main_->windowID();
        return std::nullopt;
    });
    OrvaneKeyWindowGuard::shared().install(*this);
    // Files and links given on the command line arrive before the first window exists.
    OpenedItems::shared().open(openedItems_);
    // GLib runs this callback from the main loop and not inside the signal handler itself, so it
    // can stop services and write files as a normal quit does. The confirmation is not shown,
    // since terminate() is called directly.
    g_unix_signal_add(
        SIGTERM,
        +[](gpointer) -> gboolean {
            if (gApp) gApp->terminate();
            return G_SOURCE_REMOVE;
        },
        nullptr);
    g_unix_signal_add(
        SIGINT,
        +[](gpointer) -> gboolean {
            if (gApp) gApp->terminate();
            return G_SOURCE_REMOVE;
        },
        nullptr);
    // Queued, so it runs on a later turn of the main loop, after this start-up handler has
    // returned.
    MainQueue::async([this] { didFinishLaunching(); });
}

// main_ is null again once the window has been destroyed, so an activation after that opens a new
// one.
void OrvaneApplication::on_activate() {
    // The scene opens its window at launch; later activations only bring it forward.
    if (!main_)
        openMainWindow();
    else
        main_->present();
}

// Schedules what can wait until after launch, at separate times: the plugin notice on the next
// turn, a check for a missing window after 1.2 seconds and the drawing question after 1.5 seconds.
void OrvaneApplication::didFinishLaunching() {
    MainQueue::async([] {
        PluginSafeMode::markStartupFinished();
        if (auto reason = PluginSafeMode::reason()) {
            auto sentence = PluginSafeMode::sentence(*reason);
            presentWhenThereIsAWindow([sentence](MainWindow& w) {
                auto* d = makeAlert(
                    &w, "Orvane started without plugins",
                    sentence + "\n\nNothing has been switched off for good: turn off whichever plugin "
                               "is causing trouble, or remove it, and start Orvane again normally.",
                    false);
                d->add_button("Continue", Gtk::ResponseType::CANCEL);
                d->add_button("Open Plugin Settings", Gtk::ResponseType::OK);
                // Every answer frees the dialog, and only the settings button does more. Closing
                // the notice therefore acts like Continue.
                d->signal_response().connect([d](int r) {
                    if (r == Gtk::ResponseType::OK) PreferencesWindowController::show("plugins");
                    delete d;
                });
                d->show();
            });
        }
    });
    MainQueue::after(1.5, [this] { promptForDrawingDefaultIfNeeded(); });
    // Monitors coming and going settle before surfaces rebuild.
    if (!DisplayReconfiguration::shared().registered) {
        // The flag lives in the shared object, so a second pass through here does not connect the
        // monitor signal again.
        DisplayReconfiguration::shared().registered = true;
        if (auto display = Gdk::Display::get_default()) {
            display->get_monitors()->signal_items_changed().connect([](guint, guint, guint) {
                // GTK sends a single signal for a finished change, so the callback gets both of
                // its values in turn, true first.
                DisplayReconfiguration::shared().callback(true);
                DisplayReconfiguration::shared().callback(false);
            });
        }
    }
    // Opens a window for a launch that ended up without one. A registered provider is enough to
    // prevent this, even when no main window is visible.
    MainQueue::after(1.2, [this] {
        if (!hasVisibleWindow() && OrvaneIPCServer::shared().allProviders().empty())
            ensureWindow(OrvaneReopenSource::other);
    });
    // The current setting is applied at once, and the observer then repeats the same full reload
    // after each change.
    reloadHotKey();
    observations_.emplace_back("orvane.globalHotKeyDidChange",
                               [this](const OrvaneNotification&) { reloadHotKey(); });
}

// Only the main window is considered: a satellite, settings or about window on screen does not
// make this true.
bool OrvaneApplication::hasVisibleWindow() const {
    if (!main_ || !main_->get_visible()) return false;
    // A minimised main window is not visible.
    auto surface = main_->get_surface();
    auto toplevel = std::dynamic_pointer_cast<Gdk::Toplevel>(surface);
    // State flags can be combined, so the minimised bit is masked out before the comparison.
    // Without a surface there is no such bit to read, and a window marked visible counts as
    // visible.
    return !(toplevel &&
             (toplevel->get_state() & Gdk::Toplevel::State::MINIMIZED) == Gdk::Toplevel::State::MINIMIZED);
}

MainWindow* OrvaneApplication::mainWindow() const {
    return main_;
}

// With no main window, a claim made 2 seconds ago still blocks a new one, while a claim made 6
// seconds ago does not. The steady clock keeps this independent of changes to the system time.
bool OrvaneApplication::shouldDismissDuplicate() const {
    if (!isPrimaryClaimed_ || !primaryClaimedAt_) return false;
    // A registered main window, shown or minimised, keeps the primary id: a second window
    // would share its session folder, so it never comes up beside it.
    if (main_) return true;
    return std::chrono::steady_clock::now() - *primaryClaimedAt_ < std::chrono::seconds(5);
}

// Returns the existing window when there is one. The result can be null, when a claim less than
// five seconds old has no window behind it.
MainWindow* OrvaneApplication::openMainWindow() {
    if (shouldDismissDuplicate()) {
        if (main_) main_->present();
        return main_;
    }
    // The claim is made before the window is constructed. A nested request during construction
    // finds main_ still null, and only this claim turns it away.
    isPrimaryClaimed_ = true;
    primaryClaimedAt_ = std::chrono::steady_clock::now();
    // One identifier, and so one session folder, serves the main window across relaunches.
    if (!primaryID_) primaryID_ = WindowsRegistry::shared().acquirePrimaryWindowID();
    // The window gets a pointer to the application whose deleter does nothing, so the window does
    // not own the application.
    auto* window =
        new MainWindow(Glib::RefPtr<Gtk::Application>(this, [](Gtk::Application*) {}), *primaryID_);
    // Keep a reference of our own for the window: the application outlives it.
    reference();
    main_ = window;
    // From here the socket methods can translate between this window and its id. The destroy
    // handler removes the entry again.
    OrvaneWindowLifecycle::registerWindow(*primaryID_, window->gobj());
    OpenedItems::shared().setObservingWindows(1);
    // Connected ahead of the default handler because returning true must stop the close. Returning
    // false lets GTK go on and destroy the window.
    window->signal_close_request().connect(
        [this, window]() -> bool {
            if (isTerminating()) return false;
            if (!AppSettings::shared().confirmBeforeClosingWindow()) {
                TerminalDiagnostics::log().note(SessionInventory{}.closingNote("confirmation off"));
                return false;
            }
            // The flag is shared with requestQuit, so just one of the two questions can be open.
            // The close is refused while the other waits for its answer.
            if (isAsking_) return true;
            // The sessions are counted once and the result is copied into the response handler, so
            // the log note matches what the question showed even if shells end meanwhile.
            SessionInventory inv;
            for (const auto& tab : window->coordinator()->snapshots())
                inv.add(tab);
            // A single live shell of either kind makes this a warning: 0 and 1 add up to 1, which
            // passes. With none at all it is an ordinary information alert.
            auto* d = makeAlert(window, "Close the window?", inv.closeBody(),
                                inv.liveShells + inv.canvasShells >= 1);
            auto* check = Gtk::make_managed<Gtk::CheckButton>("Don't ask again");
            d->get_message_area()->append(*check);
            d->add_button("Cancel", Gtk::ResponseType::CANCEL);
            d->add_button("Close", Gtk::ResponseType::OK);
            d->set_default_response(Gtk::ResponseType::OK);
            isAsking_ = true;
            d->signal_response().connect([this, d, check, window, inv](int r) {
                isAsking_ = false;
                if (r == Gtk::ResponseType::OK) {
                    // The tick is stored only together with Close. Ticking it and then choosing
                    // Cancel leaves the question on.
                    if (check->get_active()) AppSettings::shared().setConfirmBeforeClosingWindow(false);
                    // The window may have gone while the question was open, so it is touched only
                    // if it is still the main one. destroy() is used since close() would bring
                    // this handler and its question back.
                    if (main_ == window) {
                        TerminalDiagnostics::log().note(inv.closingNote("confirmed"));
                        window->destroy();
                    }
                }
                delete d;
            });
            d->show();
            // The dialog does not block, so this close is always refused here, and the answer
            // destroys the window later.
            return true;
        },
        false);
    // Runs for each way the window can go, whether confirmed, unasked or through the socket. main_
    // is cleared first, so the code that follows no longer sees the dying window.
    window->signal_destroy().connect([this, window] {
        if (main_ != window) return;
        main_ = nullptr;
        OrvaneWindowLifecycle::unregister(window->gobj());
        OpenedItems::shared().setObservingWindows(0);
        OrvaneAnalytics::shared().track("window_closed");
        // The claim is released one turn later, and only if no window has become visible by then.
        // Without the release, a window closed within five seconds of opening would block its
        // replacement.
        MainQueue::async([this] {
            if (hasVisibleWindow()) return;
            isPrimaryClaimed_ = false;
            primaryClaimedAt_.reset();
            if (!isTerminating())
                TerminalDiagnostics::log().note(
                    "window gone. no window on screen; the app is still running.");
        });
    });
    window->signal_map().connect([window] {
        if (startupTraceEnabled()) {
            struct timespec ts;
            clock_gettime(CLOCK_MONOTONIC, &ts);
            // Nanoseconds are cut to microseconds and padded to six digits: 12 seconds and
            // 5,000,000 nanoseconds print as 12.005000.
            OrvaneLog::console(
                fmt::format("[Orvane] main window mapped at {}.{:06d}", ts.tv_sec, ts.tv_nsec / 1000));
        }
        // The page is built once the window is on screen, so mapping waits only for the chrome.
        window->showInitialContent();
        startupTrace("welcome tab built");
        window->adoptPendingItems();
        if (startupTraceEnabled()) {
            // The first frame after the page was added is the one the user sees complete.
            auto clock = window->get_frame_clock();
            // The handler has to disconnect itself, but its connection exists only after connect()
            // returns. The shared holder is created first, captured by the handler and filled in
            // afterwards.
            auto once = std::make_shared<sigc::connection>();
            *once = clock->signal_paint().connect([once] {
                startupTrace("first full frame painting");
                once->disconnect();
            });
        }
    });
    startupTrace("window built");
    // Presented only after the handlers are connected, because the map handler fills the window
    // and must see the first mapping.
    window->present();
    return window;
}

// Makes sure that the user has a window in front. A window that was already visible is just raised
// and is not recorded as a reopening.
void OrvaneApplication::ensureWindow(OrvaneReopenSource source) {
    if (hasVisibleWindow()) {
        main_->present();
        return;
    }
    // Dropping the claim lets openMainWindow go ahead even if the last window was opened moments
    // ago. A hidden or minimised window is presented instead of being replaced.
    isPrimaryClaimed_ = false;
    primaryClaimedAt_.reset();
    if (main_)
        main_->present();
    else
        openMainWindow();
    OrvaneAnalytics::shared().track("window_reopened", JSONValue{{"source", toRaw(source)}});
    TerminalDiagnostics::log().note("window reopened (source: " + toRaw(source) + ").");
}

// Gives each command name the code that needs the application object or its windows. The lambdas
// look up windows when they run, so they can be registered before one exists.
void OrvaneApplication::registerServices() {
    ShellCommands::registerService("about", [this] { AboutWindowController::shared().show(*this); });
    ShellCommands::registerService("quit", [this] { requestQuit(); });
    ShellCommands::registerService("mainWindow", [this] { ensureWindow(OrvaneReopenSource::menu); });
    ShellCommands::registerService("installCLI", [this] { installCLI(); });
    ShellCommands::registerService("closeTab", [this] {
        // An ordinary window (About, Settings) closes itself; a main window closes its tab.
        auto* active = get_active_window();
        // With no active window the request takes the notification route too, just as it does for
        // a main window.
        if (active && !dynamic_cast<MainWindow*>(active))
            active->close();
        else
            OrvaneNotificationCenter::shared().post("orvane.closeActiveTab");
    });
    ShellCommands::registerService("fullScreen", [this] {
        if (auto* w = get_active_window()) w->is_fullscreen() ? w->unfullscreen() : w->fullscreen();
    });
    ShellCommands::registerService("help",
                                   [] { Gio::AppInfo::launch_default_for_uri(ShellCommands::docsURL()); });
    ShellCommands::registerService("reportIssue",
                                   [] { Gio::AppInfo::launch_default_for_uri(ShellCommands::issuesURL()); });
    // Without a callback the finished drawing is opened directly. The pane menu's version below
    // passes one and receives the path instead.
    ShellCommands::registerService("newCanvasFile", [this] { promptForNewCanvasFile(); });
    // The pane menu's drawing splits ask for their file through the same panels.
    PaneMenuPrompts::newCanvasFile = [this](auto done) { promptForNewCanvasFile(std::move(done)); };
    PaneMenuPrompts::existingCanvasFile = [this](auto done) { promptForExistingCanvasFile(std::move(done)); };
    ShellCommands::registerService("pluginConsole",
                                   [] { OrvaneLog::console("[Orvane] no plugins are running"); });
    ShellCommands::registerService("onboarding",
                                   [] { OrvaneNotificationCenter::shared().post("orvane.showOnboarding"); });
    ShellCommands::registerService("checkForUpdates", [] {
        OrvaneLog::console("[Orvane] updates come through the system's package manager");
    });
}

namespace {
Glib::RefPtr<Gtk::FileFilter> drawingFilter() {
    auto filter = Gtk::FileFilter::create();
    filter->set_name("Drawings");
    filter->add_pattern("*.excalidraw");
    return filter;
}
} // namespace

// A given callback is called once per answer: with the path after the file has been written, or
// with nothing after a cancel or a failed write.
void OrvaneApplication::promptForNewCanvasFile(std::function<void(std::optional<std::filesystem::path>)> done) {
    // With no main window the panel stands alone; it never needs a window of its own.
    auto dialog = Gtk::FileChooserNative::create("New Canvas File", Gtk::FileChooser::Action::SAVE);
    // The active window comes first as the parent, then the main window. If both are null the
    // panel has no parent.
    if (auto* parent = get_active_window() ? get_active_window() : main_) dialog->set_transient_for(*parent);
    dialog->set_modal(true);
    dialog->set_accept_label("Create");
    dialog->set_cancel_label("Cancel");
    dialog->set_create_folders(true);
    dialog->add_filter(drawingFilter());
    dialog->set_current_name("Untitled.excalidraw");
    // The handler holds a reference to the dialog, which keeps the native panel alive after this
    // function returns.
    dialog->signal_response().connect([this, dialog, done](int r) {
        if (r != Gtk::ResponseType::ACCEPT || !dialog->get_file()) {
            if (done) done(std::nullopt);
            return;
        }
        std::filesystem::path path = dialog->get_file()->get_path();
        // The file is on disk before anyone is told about it, so the receiver can open the path
        // straight away.
        if (auto created = createDrawingFile(path)) {
            OrvaneAnalytics::shared().track("file_operation");
            if (done)
                done(path);
            else
                OpenedItems::shared().openDrawing(path);
        } else {
            Gtk::Window* parent = main_ && main_->get_visible() ? main_ : nullptr;
            showNotice(parent, "Could not create the drawing", created.error(), true);
            if (done) done(std::nullopt);
        }
    });
    dialog->show();
}

// Unlike the panel for new files, this one has no fallback action: the callback must be set, as it
// is called for both outcomes.
void OrvaneApplication::promptForExistingCanvasFile(std::function<void(std::optional<std::filesystem::path>)> done) {
    auto dialog = Gtk::FileChooserNative::create("Open Canvas File", Gtk::FileChooser::Action::OPEN);
    if (auto* parent = get_active_window() ? get_active_window() : main_) dialog->set_transient_for(*parent);
    dialog->set_modal(true);
    dialog->add_filter(drawingFilter());
    dialog->signal_response().connect([dialog, done](int r) {
        if (r == Gtk::ResponseType::ACCEPT && dialog->get_file())
            done(std::filesystem::path(dialog->get_file()->get_path()));
        else
            done(std::nullopt);
    });
    dialog->show();
}

// Writes the template with mode 0644, so the owner can change the file and others can read it. An
// error text starts with the path, because showNotice displays it to the user as it is.
std::expected<void, std::string> OrvaneApplication::createDrawingFile(const std::filesystem::path& path) {
    auto written = AtomicFileWriter::write(path, OpenedItems::newDrawingTemplate(), {.mode = 0644});
    if (!written) return std::unexpected(path.string() + ": " + describe(written.error()));
    return {};
}

// Settling without asking stores the same flag that marks the question as done. Asking stores
// nothing here; that is left to the answer.
void OrvaneApplication::promptForDrawingDefaultIfNeeded() {
    namespace Prompt = ExcalidrawDefaultAppPrompt;
    auto& settings = AppSettings::shared();
    switch (Prompt::decide(settings)) {
    case Prompt::Decision::nothing:
        return;
    case Prompt::Decision::settleWithoutAsking:
        settings.setDidPromptExcalidrawDefault(true);
        return;
    case Prompt::Decision::ask:
        break;
    }
    // If no window appears within the waiting time, the question is dropped and no answer is
    // applied.
    presentWhenThereIsAWindow([](MainWindow& w) {
        auto* d = makeAlert(&w, Prompt::kMessage, Prompt::kInformative, false);
        d->add_button("Make Default", Gtk::ResponseType::OK);
        d->add_button("Not Now", Gtk::ResponseType::CANCEL);
        d->add_button("Don't Ask Again", Gtk::ResponseType::REJECT);
        d->set_default_response(Gtk::ResponseType::OK);
        d->signal_response().connect([d](int r) {
            // Anything other than the two named buttons becomes "not now", which includes closing
            // the dialog by its frame.
            auto answer = r == Gtk::ResponseType::OK       ? Prompt::Answer::makeDefault
                          : r == Gtk::ResponseType::REJECT ? Prompt::Answer::dontAskAgain
                                                           : Prompt::Answer::notNow;
            Prompt::apply(answer, AppSettings::shared());
            delete d;
        });
        d->show();
    });
}
namespace {
// With Shift held, a punctuation key sends its shifted symbol ("<" for ","), which an accelerator
// naming the plain key never matches: accept the shifted form too.
std::vector<Glib::ustring> acceleratorsFor(const std::string& accelerator) {
    // The plain accelerator is always the first entry, and each early return below leaves it as
    // the only one.
    std::vector<Glib::ustring> out{accelerator};
    guint keyval = 0;
    GdkModifierType mods{};
    if (!gtk_accelerator_parse(accelerator.c_str(), &keyval, &mods) || !(mods & GDK_SHIFT_MASK)) return out;
    // Letters differ between lower and upper case and are left out, as are keys above 0xff such as
    // F5 at 0xffc2. A comma is 0x2c in both cases and goes on.
    if (gdk_keyval_to_lower(keyval) != gdk_keyval_to_upper(keyval) || keyval > 0xff) return out;
    auto* display = gdk_display_get_default();
    GdkKeymapKey* keys = nullptr;
    int count = 0;
    if (!display || !gdk_display_map_keyval(display, keyval, &keys, &count) || count == 0) return out;
    guint shifted = 0;
    // The physical key is asked what it sends with Shift, so the result follows the keyboard
    // layout. On a US layout the comma key yields "less", which becomes the second accelerator.
    if (gdk_display_translate_key(display, keys[0].keycode, GDK_SHIFT_MASK, keys[0].group, &shifted, nullptr,
                                  nullptr, nullptr) &&
        shifted != keyval)
    {
        // The modifiers keep Shift, since it is still held when the shifted symbol arrives. GTK
        // allocates the name, so it is freed once the vector has its copy.
        gchar* name = gtk_accelerator_name(shifted, mods);
        out.emplace_back(name);
        g_free(name);
    }
    g_free(keys);
    return out;
}
} // namespace

// Builds the menu bar in three levels, from menus through sections to items, and then registers
// the actions that the items refer to by name.
void OrvaneApplication::buildMenu() {
    auto bar = Gio::Menu::create();
    for (const auto& menu : ShellCommands::menuLayout(MulvoSessions::isInstalledLocally())) {
        auto sub = Gio::Menu::create();
        for (const auto& section : menu.sections) {
            auto sec = Gio::Menu::create();
            for (const auto& action : section) {
                // Every action in the layout has to be a known command, because its title is read
                // straight from the result.
                const auto* cmd = ShellCommands::find(action);
                auto title = cmd->title;
                if (action == "tmux-sessions" && MulvoSessions::isInstalledLocally())
                    title = "mulvo & tmux Sessions…";
                // The "app." prefix points at the application's actions, so "focus-finder" is
                // addressed as "app.focus-finder". The actions themselves are added below without
                // the prefix.
                auto item = Gio::MenuItem::create(title, "app." + action);
                sec->append_item(item);
            }
            sub->append_section(sec);
        }
        bar->append_submenu(menu.title, sub);
    }
    set_menubar(bar);
    // This walks all commands, not the menu layout, so a command that the layout leaves out still
    // gets its action and shortcut.
    for (const auto& cmd : ShellCommands::all()) {
        auto name = cmd.action;
        // The name is captured by value and looked up again on use, so the action holds no
        // reference to the loop variable.
        add_action(name, [name] {
            if (const auto* c = ShellCommands::find(name)) ShellCommands::run(*c);
        });
        if (!cmd.accelerator.empty()) set_accels_for_action("app." + name, acceleratorsFor(cmd.accelerator));
    }
}

void OrvaneApplication::installCLI() {
    auto result = OrvaneCLIInstaller::install(false);
    if (!result.showAlert()) return;
    showNotice(main_, result.title, result.message, result.warning);
}

// The old grab is released before anything is checked, so switching the hot key off or choosing an
// invalid combination leaves none active.
void OrvaneApplication::reloadHotKey() {
    hotKey_.ungrab();
    if (!AppSettings::shared().globalHotKeyEnabled()) return;
    auto combo = AppSettings::shared().globalHotKeyCombo();
    if (!combo.isValid()) return;
    if (!X11HotKey::isAvailable()) {
        std::printf("Orvane hotkey: unavailable on Wayland\n");
        return;
    }
    // A combination with no X11 form gives an empty result and ends in the same message as a grab
    // that was refused.
    auto grab = combo.x11Grab();
    if (grab && hotKey_.grab(grab->keysym, grab->modifiers, [this] { hotKeyTriggered(); }))
        std::printf("Orvane hotkey: registered %s\n", combo.display().c_str());
    else
        std::printf("Orvane hotkey: could not register %s (BadAccess)\n", combo.display().c_str());
    std::fflush(stdout);
}

// Works as a toggle: a window in front is minimised, one that exists elsewhere is restored and
// raised, and with none a new one is opened.
void OrvaneApplication::hotKeyTriggered() {
    if (main_ && main_->is_active() && main_->get_visible()) {
        main_->minimize();
        return;
    }
    if (main_) {
        main_->unminimize();
        main_->present();
        return;
    }
    ensureWindow(OrvaneReopenSource::shortcut);
}

// Asks before quitting unless the setting is off. A second request while a question is open,
// including the one for closing the window, is ignored.
void OrvaneApplication::requestQuit() {
    if (!AppSettings::shared().confirmBeforeQuit()) return terminate();
    if (isAsking_) return;
    QuitSummary summary;
    summary.spaces = 1;
    // One set is passed along for all tabs of all providers, so what add records for one window is
    // known when the next is counted.
    std::set<std::string> seen;
    for (const auto& provider : OrvaneIPCServer::shared().allProviders())
        if (auto c = std::dynamic_pointer_cast<OrvaneAppStateCoordinator>(provider))
            for (const auto& tab : c->snapshots())
                summary.add(tab, seen);
    Gtk::Window* parent = get_active_window();
    if (!parent && main_ && main_->get_visible()) parent = main_;
    auto* d = makeAlert(parent, "Quit Orvane?", summary.alertBody(), summary.isWarning());
    auto* check = Gtk::make_managed<Gtk::CheckButton>("Don't ask again");
    d->get_message_area()->append(*check);
    d->add_button("Cancel", Gtk::ResponseType::CANCEL);
    d->add_button("Quit", Gtk::ResponseType::OK);
    d->set_default_response(Gtk::ResponseType::OK);
    isAsking_ = true;
    d->signal_response().connect([this, d, check](int r) {
        isAsking_ = false;
        bool quit = r == Gtk::ResponseType::OK;
        // The tick box belongs to the dialog, so it is read before the dialog is deleted. Its
        // choice is stored only when the user really quits.
        if (quit && check->get_active()) AppSettings::shared().setConfirmBeforeQuit(false);
        delete d;
        if (quit) terminate();
    });
    d->show();
}

// The data is written and the services are stopped while the main loop still exists. quit() then
// ends the loop despite the hold taken at start-up.
void OrvaneApplication::terminate() {
    runQuitSequence();
    quit();
}

void OrvaneApplication::runQuitSequence() {
    // exchange returns the previous value, so only the first call goes on. If SIGINT follows
    // SIGTERM, the second call returns here. The flag also lets the main window close without its
    // question from now on.
    if (OrvaneWindowLifecycle::isTerminating.exchange(true)) return;
    // Canvas shells of closed windows end with the application; nothing reopens them.
    ParkedSessions::shared().endCanvasShellsAtQuit();
    // Stored state is written before the services below are stopped, so a delay in stopping one
    // cannot hold up the saving.
    OrvaneConfigFile::shared().synchronize();
    WindowSessionStore::shared().flushAll();
    OrvaneProjectStore::shared().synchronize();
    // A change inside the spaces' write delay, or a write that failed, is written now.
    if (OrvaneSpaceStore::shared().hasPendingSave()) OrvaneSpaceStore::shared().writeNow();
    if (TabGroupStore::shared().lastWriteError()) TabGroupStore::shared().save();
    OrvaneEventBus::shared().stopObserving();
    SimulatorService::shared().shutdownForAppTermination();
    OrvaneIPCServer::shared().stop();
    // The shared SSH control connections end with the application, not minutes later.
    SSHConnectionManager::shared().teardownAll();
    if (OrvaneCrashReporter::shared().isConfigured()) OrvaneCrashReporter::shared().flush(0.5);
    OrvaneAnalytics::shared().sessionEnded();
    // Marked near the end, so a process that dies earlier in this sequence does not get this far.
    OrvaneAnalyticsBootSentinel::markBootSuccess();
    OrvaneLog::console("[Orvane] quit: configuration written, services stopped");
}

} // namespace orvane
