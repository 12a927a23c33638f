/*
 * Keeps a table of open terminal windows, keyed by an id made for each, and ties a window's life
 * to its session's. Both ways of opening build the window, register it, present it and then start
 * the session. Closing takes one path: a close request on the window, from the user or from code,
 * runs the cleanup that unregisters the entry, stops the session and calls the exit callback. The
 * table is shared without a lock.
 */
#include "terminal/views/FloatingTerminalWindow.h"

#include "platform/OrvaneNotificationCenter.h"
#include "terminal/GhosttyApp.h"
#include "terminal/GhosttySession.h"
#include "terminal/views/GhosttyTerminalView.h"

#include <gtkmm.h>
#include <map>
#include <random>

namespace orvane {
namespace {

struct Entry {
    // Not owned here: the close handler in makeWindow deletes the window.
    Gtk::Window* window = nullptr;
    std::shared_ptr<GhosttySession> session;
    std::function<void()> onClose;
    std::optional<OrvaneObservation> closeWatch;
    // Zero means no observer was added, as for windows opened by show.
    std::uint64_t exitWatch = 0;
};

std::map<UUID, Entry>& windows() {
    static std::map<UUID, Entry> table;
    return table;
}

// The entry leaves the table before the session stops and onClose runs, so if either leads back to
// this id, the lookup fails and nothing happens twice.
void cleanup(const UUID& id) {
    auto it = windows().find(id);
    if (it == windows().end()) return;
    Entry entry = std::move(it->second);
    windows().erase(it);
    if (entry.session) {
        if (entry.exitWatch) entry.session->removeChangeObserver(entry.exitWatch);
        entry.session->stop();
    }
    if (entry.onClose) entry.onClose();
}

Gtk::Window* makeWindow(const UUID& id, const std::string& title, int width, int height,
                        const std::shared_ptr<GhosttySession>& session) {
    auto* window = new Gtk::Window();
    window->set_title(title);
    // The minimum wins over a smaller wish: 200 by 150 opens at 300 by 200.
    window->set_default_size(std::max(width, 300), std::max(height, 200));
    window->set_size_request(300, 200);
    if (auto* app = dynamic_cast<Gtk::Application*>(Gio::Application::get_default().get()))
        if (auto* active = app->get_active_window()) window->set_transient_for(*active);
    auto* view = Gtk::make_managed<GhosttyTerminalView>(session);
    window->set_child(*view);
    window->signal_close_request().connect(
        [id, window] {
            cleanup(id);
            // The window is still emitting its close signal here, so deleting it has to wait for
            // the idle loop. Returning false lets the toolkit's own closing go on.
            Glib::signal_idle().connect_once([window] { delete window; });
            return false;
        },
        false);
    return window;
}

} // namespace

UUID FloatingTerminalWindow::run(const std::string& launchCommand, const std::string& title, int width,
                                 int height, std::function<void()> onExit) {
    UUID id = UUID::random();
    auto session = GhosttySession::make(UUID::random());
    session->workingDirectory = getenv("HOME") ? getenv("HOME") : "/";
    session->launchCommand = launchCommand;
    Entry entry;
    entry.session = session;
    entry.onClose = std::move(onExit);
    auto* window = makeWindow(id, title, width, height, session);
    entry.window = window;
    std::weak_ptr<GhosttySession> weak = session;
    // The close is queued, so the observer is not removed from inside its own call. The weak
    // pointer keeps the session from owning itself through its observer.
    entry.exitWatch = session->addChangeObserver([id, weak] {
        if (auto s = weak.lock(); s && s->childExited()) MainQueue::async([id] { close(id); });
    });
    std::string sessionID = session->id().uuidString();
    entry.closeWatch.emplace(GhosttyNotification::shellDidExit, [id, sessionID](const OrvaneNotification& n) {
        auto it = n.userInfo.find("sessionID");
        if (it != n.userInfo.end() && it->is_string() && it->get<std::string>() == sessionID) close(id);
    });
    // Registered before start(), so that a command that ends at once still finds its entry to
    // close.
    windows()[id] = std::move(entry);
    window->present();
    session->start();
    return id;
}

// No exit watch or callback is set and the id stays here, so the window remains until a close
// request.
void FloatingTerminalWindow::show(const std::string& command, const std::optional<std::string>& title,
                                  const std::optional<std::string>& workingDirectory, int width, int height) {
    UUID id = UUID::random();
    auto session = GhosttySession::make(UUID::random());
    session->workingDirectory = workingDirectory.value_or(getenv("HOME") ? getenv("HOME") : "/");
    std::string shown = title.value_or(command.substr(0, 40));
    auto* window = makeWindow(id, shown, width, height, session);
    Entry entry;
    entry.session = session;
    entry.window = window;
    windows()[id] = std::move(entry);
    window->present();
    session->start();
    std::weak_ptr<GhosttySession> weak = session;
    // A session freed within this half second gets nothing.
    MainQueue::after(0.5, [weak, command] {
        if (auto s = weak.lock()) s->send(command, false);
    });
}

bool FloatingTerminalWindow::isOpen(const UUID& id) {
    return windows().count(id) > 0;
}

// The close request erases the entry, so the iterator must not be used after this call.
void FloatingTerminalWindow::close(const UUID& id) {
    auto it = windows().find(id);
    if (it == windows().end()) return;
    it->second.window->close();
}

} // namespace orvane
