/*
 * Turns toasts about agents into JSON records, holds the recent ones in memory and answers the
 * phone methods that read and acknowledge them. A toast reaches broadcast() through the observer
 * set up in start(); the record goes into history_ first and is then queued for the remote
 * broadcaster. The ack handler writes device ids into the same history_ entries that the list
 * handler filters by, so what a phone sees depends on its own acks. Nothing locks history_. Socket
 * requests take a detour through TerminalIOHandler under the same method names.
 */
#include "agents/AINotifyBridge.h"

#include "OrvaneUUID.h"
#include "ipc/OrvaneAppStateProvider.h"
#include "ipc/OrvaneIPCServer.h"
#include "platform/MainQueue.h"
#include "remote/RemoteControlServer.h"
#include "terminal/GhosttyApp.h"
#include "terminal/TerminalIOHandler.h"
#include "workspace/ProjectTab.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>

namespace orvane {

namespace {

// A value of another type counts as absent, so callers need one fallback for both cases. An empty
// string counts as present.
std::optional<std::string> text(const JSONValue& info, const char* key) {
    auto it = info.find(key);
    if (it == info.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// gmtime_r yields UTC, which is what makes the literal Z in the format true. The result has whole
// seconds and 20 characters, such as 2001-02-03T04:05:06Z, so it fits the buffer.
std::string isoNow() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Searches the tabs of all providers and returns the first match. No result means that no listed
// tab has this id, and broadcast() then keeps the source as title.
std::optional<std::string> tabName(const UUID& id) {
    for (auto& provider : OrvaneIPCServer::shared().allProviders())
        if (provider)
            for (auto& tab : provider->tabsGetter())
                if (tab && tab->id == id) return tab->name;
    return std::nullopt;
}

RemoteError missingParams() {
    return RemoteError{400, "missing_params"};
}

// The local socket's form of the phone's "notify" methods.
class NotifySocketHandler : public OrvaneIPCNamespaceHandler {
public:
    void handle(const std::string& action, const JSONValue& params, std::optional<std::int64_t> id,
                const IPCConnectionRef& connection) override {
        // The prefix rebuilds the full method name: action "ack" becomes "notify.ack", the name
        // that start() registers.
        TerminalIOHandler::shared().serveOverSocket("notify." + action, params, id, connection);
    }
};

} // namespace

void AINotifyBridge::serveOverSocket(OrvaneIPCRouter& router) {
    router.setHandler("notify", std::make_shared<NotifySocketHandler>());
}

AINotifyBridge& AINotifyBridge::shared() {
    // Allocated once and never deleted, so the `this` held by the toast observer stays valid until
    // the process ends.
    static AINotifyBridge* bridge = new AINotifyBridge();
    return *bridge;
}

void AINotifyBridge::start(RemoteControlRouter& router) {
    // The observer doubles as the "already started" mark, so a second call neither registers the
    // methods again nor replaces the subscription.
    if (observer_) return;
    using P = const std::optional<JSONValue>&;
    using C = const RemoteConnectionRef&;
    using R = RemoteControlRouter::Reply;
    router.add("notify.ack", [](P p, C c, R r) { shared().handleNotifyAck(c, p, std::move(r)); });
    router.add("notify.list", [](P, C c, R r) { shared().handleNotifyList(c, std::move(r)); });
    router.add("notify.registerPush", [](P p, C c, R r) { shared().handleRegisterPush(c, p, std::move(r)); });
    observer_.emplace(GhosttyNotification::aiNotificationToast,
                      [this](const OrvaneNotification& n) { broadcast(n.userInfo); });
}

void AINotifyBridge::broadcast(const JSONValue& info) {
    auto message = text(info, "message").value_or("");
    auto source = text(info, "source");
    auto tabText = text(info, "tabID");
    auto tab = tabText ? UUID::parse(*tabText) : std::nullopt;
    // The title is the tab's name if the tab is found and named, otherwise the source as written,
    // otherwise "unknown". With source "Claude" and no tab, title is "Claude" while the source
    // field becomes "claude".
    std::string title = source.value_or("unknown");
    if (tab)
        if (auto name = tabName(*tab); name && !name->empty()) title = *name;
    std::string lower = source.value_or("unknown");
    // The lambda takes unsigned char because std::tolower is undefined for negative char values.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    JSONValue payload = {{"id", UUID::random().uuidString()},
                         {"title", title},
                         {"body", message.empty() ? std::string("Needs your attention") : message},
                         {"source", lower},
                         {"createdAt", isoNow()}};
    // A tab id that is absent or does not parse leaves the key out altogether.
    if (tab) payload["tabId"] = tab->uuidString();
    history_.push_back({payload, {}});
    // Drops from the front, the oldest end: with 101 records, end minus 100 is index 1, so one
    // goes. The size test must come first, since with fewer than 100 records that iterator would
    // lie before begin.
    if (history_.size() > historyCap) history_.erase(history_.begin(), history_.end() - historyCap);
    MainQueue::async([payload] {
        RemoteControlServer::shared().broadcaster().broadcast({RemoteEventKind::aiNotification, payload});
    });
}

void AINotifyBridge::handleNotifyAck(const RemoteConnectionRef& c, const std::optional<JSONValue>& params,
                                     RemoteControlRouter::Reply reply) {
    // Parsing the id and printing it again gives it the same form as the stored ids, so the
    // comparison below does not depend on how the client spelled it.
    auto id = params && params->is_object() ? text(*params, "notificationId") : std::nullopt;
    auto uuid = id ? UUID::parse(*id) : std::nullopt;
    if (!uuid) return reply(std::unexpected(missingParams()));
    std::string device = c->deviceId.value_or("");
    // A connection without a device id still gets a success reply, but nothing is marked. An id
    // that is no longer in the history is answered the same way.
    if (!device.empty()) {
        std::string wanted = uuid->uuidString();
        for (auto& entry : history_)
            if (entry.payload["id"] == wanted) {
                entry.ackedBy.insert(device);
                break;
            }
    }
    g_debug("notify.ack id=%s device=%s", uuid->uuidString().c_str(), device.c_str());
    reply(JSONValue::object());
}

// Records come oldest first, in the order they were stored. Listing does not mark them as seen, so
// they return on the next call until this device acknowledges them.
void AINotifyBridge::handleNotifyList(const RemoteConnectionRef& c, RemoteControlRouter::Reply reply) {
    JSONValue list = JSONValue::array();
    // A connection that names no paired device is told nothing of what was stored.
    if (c->deviceId && !c->deviceId->empty())
        for (auto& entry : history_)
            if (!entry.ackedBy.count(*c->deviceId)) list.push_back(entry.payload);
    reply(JSONValue{{"notifications", list}});
}

void AINotifyBridge::handleRegisterPush(const RemoteConnectionRef&, const std::optional<JSONValue>& params,
                                        RemoteControlRouter::Reply reply) {
    // Both values must be present as strings; their content is not examined.
    bool ok = params && params->is_object() && text(*params, "token") && text(*params, "platform");
    if (!ok) return reply(std::unexpected(missingParams()));
    // No push service is configured on this computer: there is nothing to register a token with.
    reply(JSONValue::object());
}

} // namespace orvane
