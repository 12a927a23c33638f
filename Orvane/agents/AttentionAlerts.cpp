#include "agents/AttentionAlerts.h"

#include "platform/MainQueue.h"
#include "platform/OrvaneNotificationCenter.h"

#include <algorithm>
#include <canberra.h>
#include <cctype>
#include <gio/gio.h>
#include <map>
#include <mutex>

namespace orvane {

AttentionKind classifyAttention(std::string_view message) {
    std::string lower(message);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    for (const char* w : {"waiting", "permission", "approve", "approval", "needs your", "input required"})
        if (lower.find(w) != std::string::npos) return AttentionKind::waiting;
    for (const char* w : {"finished", "completed"})
        if (lower.find(w) != std::string::npos) return AttentionKind::finished;
    return AttentionKind::other;
}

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
    return "other";
}

AttentionSound& AttentionSound::shared() {
    static AttentionSound instance;
    return instance;
}

void AttentionSound::play(AttentionKind kind, std::optional<UUID> unlessShowing) {
    if (unlessShowing && visibleTabProvider && visibleTabProvider() == unlessShowing) return;
    auto now = std::chrono::steady_clock::now();
    if (played_ > 0 && now - last_ < std::chrono::seconds(1)) return;
    last_ = now;
    ++played_;
    if (!context_) {
        ca_context* c = nullptr;
        if (ca_context_create(&c) != 0) return;
        context_ = c;
    }
    const char* event = kind == AttentionKind::waiting    ? "message-new-instant"
                        : kind == AttentionKind::finished ? "complete"
                                                          : "bell";
    ca_context_play(static_cast<ca_context*>(context_), 0, CA_PROP_EVENT_ID, event, CA_PROP_EVENT_DESCRIPTION,
                    "Terminal attention", nullptr);
}

namespace {
std::mutex idsLock;
std::map<guint32, std::string> sessionOfNotification;
} // namespace

TerminalNotificationCenter& TerminalNotificationCenter::shared() {
    static TerminalNotificationCenter instance;
    return instance;
}

void TerminalNotificationCenter::notifyAttention(const std::string& title, const std::string& message,
                                                 const UUID& sessionID) {
    ++posted_;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    if (!subscribed_) {
        subscribed_ = true;
        g_dbus_connection_signal_subscribe(
            bus, "org.freedesktop.Notifications", "org.freedesktop.Notifications", "ActionInvoked",
            "/org/freedesktop/Notifications", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
               gpointer) {
                guint32 id = 0;
                const gchar* action = nullptr;
                g_variant_get(params, "(u&s)", &id, &action);
                std::string session;
                {
                    std::lock_guard l(idsLock);
                    auto it = sessionOfNotification.find(id);
                    if (it == sessionOfNotification.end()) return;
                    session = it->second;
                }
                MainQueue::async([session] {
                    OrvaneNotificationCenter::shared().post("orvane.terminalNotificationActivated", {},
                                                            {{"sessionID", session}});
                });
            },
            nullptr, nullptr);
    }
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Show");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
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
    g_object_unref(bus);
}

} // namespace orvane
