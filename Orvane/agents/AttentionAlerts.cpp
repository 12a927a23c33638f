/*
 * Turns agent events and messages into a kind of attention, then signals the user with a sound or
 * a desktop notification. The sound path filters a request on the main thread through the visible
 * tab, the settings and a time limit, then looks the chosen name up among the sound files and
 * hands it to libcanberra. The notification path calls the desktop service over D-Bus without
 * waiting for its answer. The id in that answer is stored with the session, and a later click
 * signal uses it to find the session and ask the windows to activate it.
 */
#include "agents/AttentionAlerts.h"

#include "foundation/AppSettings.h"
#include "ipc/OrvaneIPCServer.h"
#include "platform/MainQueue.h"
#include "terminal/GhosttyApp.h"
#include "terminal/TerminalProcessServices.h"
#include "platform/OrvaneNotificationCenter.h"

#include <algorithm>
#include <canberra.h>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <gio/gio.h>
#include <map>
#include <mutex>

namespace orvane {

// Plain substring search on a lowercased copy, so word endings count too: "Approved" contains
// "approve" and gives waiting.
AttentionKind classifyAttention(std::string_view message) {
    std::string lower(message);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    // The waiting words are tested first, so a message with both sorts needs the user: "Finished
    // the plan, waiting for approval" gives waiting, not finished.
    for (const char* w : {"waiting", "permission", "approve", "approval", "needs your", "input required"})
        if (lower.find(w) != std::string::npos) return AttentionKind::waiting;
    for (const char* w : {"finished", "completed"})
        if (lower.find(w) != std::string::npos) return AttentionKind::finished;
    return AttentionKind::other;
}

// Event names are compared exactly and with case, and a match ignores the message. "Stop" with the
// text "waiting" is finished, while "stop" falls through to the message and gives waiting.
AttentionKind attentionKindOf(std::string_view event, std::string_view message) {
    if (event == "Stop") return AttentionKind::finished;
    if (event == "Notification" || event == "PermissionRequest" || event == "StopFailure")
        return AttentionKind::waiting;
    return classifyAttention(message);
}

const char* attentionKindRaw(AttentionKind kind) {
    switch (kind) {
    case AttentionKind::waiting:
        return "waiting";
    case AttentionKind::finished:
        return "finished";
    case AttentionKind::other:
        return "other";
    }
    // Reached only if the value is none of the enumerators, for example after a cast from an
    // integer.
    return "other";
}

AttentionSound& AttentionSound::shared() {
    static AttentionSound instance;
    return instance;
}

namespace {

// The desktop's sound themes, most specific last so the user's own sounds are found.
std::vector<std::filesystem::path> soundFolders() {
    std::vector<std::filesystem::path> folders = {"/usr/share/sounds/freedesktop/stereo", "/usr/share/sounds"};
    // An unset or empty HOME adds no folder; joining to an empty path would give one relative to
    // the working directory.
    if (const char* home = std::getenv("HOME"); home && *home)
        folders.push_back(std::filesystem::path(home) / ".local/share/sounds");
    return folders;
}

// Finds the file whose name without extension equals the given name, matching case in the name but
// not in the extension: "Bell" finds "Bell.OGG". Subfolders are not entered, and the folders are
// read again at each call.
std::optional<std::filesystem::path> soundFile(const std::string& name) {
    static const std::set<std::string> extensions = {".oga", ".ogg", ".wav", ".aiff", ".aif", ".mp3", ".m4a", ".caf"};
    auto folders = soundFolders();
    // Walks the list backwards, so a file in the user's folder wins over a system sound of the
    // same name.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        std::error_code ec;
        // The error code forms keep a missing or unreadable folder from throwing; the loop ends
        // and the next folder is tried.
        for (std::filesystem::directory_iterator d(*it, ec), end; !ec && d != end; d.increment(ec)) {
            std::string ext = d->path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
            if (extensions.count(ext) && d->path().stem() == name) return d->path();
        }
    }
    return std::nullopt;
}

} // namespace

const std::vector<std::string>& AttentionSound::presets() {
    // Built once, on first use, so sounds installed later do not appear until the program
    // restarts. The set sorts the names and merges duplicates, such as "bell.oga" and "bell.wav",
    // into one.
    static const std::vector<std::string> names = [] {
        static const std::set<std::string> extensions = {".oga", ".ogg", ".wav", ".aiff", ".aif", ".mp3", ".m4a", ".caf"};
        std::set<std::string> found;
        for (const auto& folder : soundFolders()) {
            std::error_code ec;
            for (std::filesystem::directory_iterator d(folder, ec), end; !ec && d != end; d.increment(ec)) {
                std::string ext = d->path().extension().string();
                std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
                if (extensions.count(ext)) found.insert(d->path().stem().string());
            }
        }
        return std::vector<std::string>(found.begin(), found.end());
    }();
    return names;
}

bool AttentionSound::isShowing(const UUID& tabID) {
    auto& app = GhosttyApp::shared();
    // With no callback installed the application counts as active, and the tab alone decides.
    if (app.isApplicationActive && !app.isApplicationActive()) return false;
    for (const auto& provider : OrvaneIPCServer::shared().allProviders())
        if (provider && provider->activeTabIDGetter() == tabID) return true;
    return false;
}

void AttentionSound::play(AttentionKind kind, std::optional<UUID> unlessShowing) {
    // The time limit, the counter and the sound context have no lock; play and preview touch them
    // only on the main thread. A call from elsewhere is queued with copies of its arguments and
    // returns before any sound starts.
    if (!MainQueue::isCurrent()) {
        MainQueue::async([this, kind, unlessShowing] { play(kind, unlessShowing); });
        return;
    }
    if (unlessShowing && isShowing(*unlessShowing)) return;
    auto& settings = AppSettings::shared();
    if (!settings.enableBellSound()) return;
    const std::string& name = settings.attentionSound(kind);
    if (name.empty()) return;
    auto now = std::chrono::steady_clock::now();
    // The test on played_ lets the first sound through, when last_ is still the clock's epoch.
    // Dropped requests do not move last_: after a sound at 0 s, one at 1.0 s is dropped and one at
    // 1.6 s plays.
    if (played_ > 0 && now - last_ < std::chrono::milliseconds(1500)) return;
    last_ = now;
    ++played_;
    playSound(name, kind);
}

// Skips the settings switch, the visible tab test and the time limit, and leaves the counter
// alone, so a chosen sound is heard at once.
void AttentionSound::preview(const std::string& name) {
    if (!MainQueue::isCurrent()) {
        MainQueue::async([this, name] { preview(name); });
        return;
    }
    if (!name.empty()) playSound(name, AttentionKind::other);
}

void AttentionSound::playSound(const std::string& name, AttentionKind kind) {
    // The context is created on first use and kept for later sounds. If creation fails the pointer
    // stays null, so the next call tries again.
    if (!context_) {
        ca_context* c = nullptr;
        if (ca_context_create(&c) != 0) {
            SystemBeep::beep();
            return;
        }
        context_ = c;
    }
    auto* c = static_cast<ca_context*>(context_);
    // Each sound is played under id 1, so cancelling that id stops the previous one and sounds do
    // not overlap.
    ca_context_cancel(c, 1);
    int result;
    if (auto file = soundFile(name)) {
        result = ca_context_play(c, 1, CA_PROP_MEDIA_FILENAME, file->c_str(), CA_PROP_EVENT_DESCRIPTION,
                                 "Attention", nullptr);
    } else {
        // A name the theme does not have as a file: the theme's own sound for the kind.
        const char* event = kind == AttentionKind::waiting    ? "message-new-instant"
                            : kind == AttentionKind::finished ? "complete"
                                                              : "message";
        result = ca_context_play(c, 1, CA_PROP_EVENT_ID, event, CA_PROP_EVENT_DESCRIPTION, "Attention", nullptr);
    }
    // The result tells only whether playback could be started, since libcanberra plays in the
    // background.
    if (result != 0) SystemBeep::beep();
}

namespace {
// Guards the map from notification id to session id, which the reply handler fills and the click
// handler reads.
std::mutex idsLock;
std::map<guint32, std::string> sessionOfNotification;
} // namespace

TerminalNotificationCenter& TerminalNotificationCenter::shared() {
    static TerminalNotificationCenter instance;
    return instance;
}

void TerminalNotificationCenter::notifyAttention(const std::string& title, const std::string& message,
                                                 const UUID& sessionID) {
    // Counts requests, including those that end below for want of a session bus.
    ++posted_;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    // One subscription serves every notification; a second would post each click twice.
    if (!subscribed_) {
        subscribed_ = true;
        g_dbus_connection_signal_subscribe(
            bus, "org.freedesktop.Notifications", "org.freedesktop.Notifications", "ActionInvoked",
            "/org/freedesktop/Notifications", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
               gpointer) {
                guint32 id = 0;
                const gchar* action = nullptr;
                // The "&s" form borrows the string from params, so it must not be freed. The
                // action is not looked at, as only one is offered.
                g_variant_get(params, "(u&s)", &id, &action);
                std::string session;
                {
                    std::lock_guard l(idsLock);
                    auto it = sessionOfNotification.find(id);
                    // The signal also reports clicks on other programs' notifications, whose ids
                    // are not in the map.
                    if (it == sessionOfNotification.end()) return;
                    session = it->second;
                }
                MainQueue::async([session] {
                    OrvaneNotificationCenter::shared().post("orvane.terminalNotificationActivated", {},
                                                            {{"sessionID", session}});
                    // Every main window shows the tab and pane that hold the session.
                    OrvaneNotificationCenter::shared().post("orvane.activateSession", {}, {{"sessionID", session}});
                });
            },
            nullptr, nullptr);
    }
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // Actions are a flat list of id and label pairs. "default" is the id the service reports when
    // the notification itself is clicked.
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Show");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // The server shows it under the application's own name and icon.
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("dev.orvane.Orvane"));
    // The call outlives this function, so the id goes to the heap and the reply handler takes
    // ownership. GIO runs that handler on failure and timeout as well, so the string is freed
    // either way.
    auto* session = new std::string(sessionID.uuidString());
    g_dbus_connection_call(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susssasa{sv}i)", "Orvane", 0u, "utilities-terminal", title.c_str(), message.c_str(),
                      &actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::string> session(static_cast<std::string*>(data));
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            if (!reply) return; // no notification service: nothing to show
            guint32 id = 0;
            g_variant_get(reply, "(u)", &id);
            g_variant_unref(reply);
            std::lock_guard l(idsLock);
            sessionOfNotification[id] = *session;
        },
        session);
    // Drops the reference from g_bus_get_sync; the pending call holds its own.
    g_object_unref(bus);
}

} // namespace orvane
