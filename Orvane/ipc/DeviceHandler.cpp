/*
 * Lists paired devices, unpairs one or closes its connection on request. Unknown actions are
 * refused at once; the others move to the main queue, where pairing, presence and the control
 * server are used together and the reply is sent. The two changing actions first turn the user's
 * text into exactly one device, and none or several matches end in the same "not found" answer.
 */
#include "ipc/DeviceHandler.h"

#include "ipc/OrvaneIPCConnection.h"

#include "platform/MainQueue.h"
#include "remote/RemoteControlServer.h"

#include <ctime>
#include <glib.h>

namespace orvane {
namespace {

// Fractions of a second are lost. 1710700200 seconds after the epoch gives 2024-03-17T18:30:00Z,
// 20 characters, which fit the buffer with their end mark.
std::string iso8601(std::chrono::system_clock::time_point time) {
    std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Folds both texts as Unicode, so letters outside ASCII match too. Each folded copy is a new GLib
// string and must be freed.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
    gchar* fa = g_utf8_casefold(a.c_str(), static_cast<gssize>(a.size()));
    gchar* fb = g_utf8_casefold(b.c_str(), static_cast<gssize>(b.size()));
    bool same = g_strcmp0(fa, fb) == 0;
    g_free(fa);
    g_free(fb);
    return same;
}

} // namespace

std::optional<PairedDevice> DeviceHandler::resolve(const JSONValue& text,
                                                   const std::vector<PairedDevice>& devices) {
    if (!text.is_string() || text.get_ref<const std::string&>().empty()) return std::nullopt;
    const auto& wanted = text.get_ref<const std::string&>();
    // All ids are tried before any name, so a device that is named like another one's id cannot
    // take its place.
    for (const auto& device : devices)
        if (device.id == wanted) return device;
    std::optional<PairedDevice> found;
    for (const auto& device : devices) {
        if (!sameIgnoringCase(device.deviceName, wanted)) continue;
        // A second match gives none instead of picking one, since the caller may go on to unpair
        // the result.
        if (found) return std::nullopt;
        found = device;
    }
    return found;
}

JSONValue DeviceHandler::payload(const PairedDevice& device, bool connected) {
    JSONValue out = {{"id", device.id},
                     {"name", device.deviceName},
                     {"platform", device.platform},
                     {"paired_at", iso8601(device.pairedAt)},
                     {"last_seen_at", iso8601(device.lastSeenAt)},
                     {"connected", connected}};
    // Clients must expect the field to be absent, as an empty list is not sent.
    if (!device.hosts.empty()) out["hosts"] = device.hosts;
    return out;
}

void DeviceHandler::handle(const std::string& action, const JSONValue& params, std::optional<std::int64_t> id,
                           const IPCConnectionRef& connection) {
    if (action != "list" && action != "rm" && action != "disconnect") {
        connection->send(
            IPCResponse::failure(id, IPCErrorCode::methodNotFound, "Method not found: device." + action));
        return;
    }
    // Copied because the task may run after params is gone. A missing parameter becomes null,
    // which resolve turns into none.
    JSONValue named = params.contains("device") ? params["device"] : JSONValue();
    MainQueue::async([action, named, id, connection] {
        auto devices = RemoteControlPairing::shared().listDevices();
        // A reference to the live entries, not a snapshot.
        const auto& presence = RemoteControlPresence::shared().entries;
        if (action == "list") {
            JSONValue list = JSONValue::array();
            for (const auto& device : devices)
                list.push_back(payload(device, presence.contains(device.id)));
            connection->send(IPCResponse::success(id, std::move(list)));
            return;
        }
        auto device = resolve(named, devices);
        if (!device) {
            connection->send(IPCResponse::failure(id, IPCErrorCode::notFound, "No such device"));
            return;
        }
        if (action == "rm") {
            // Takes the pairing away before the server is told to drop the device. The local copy
            // still supplies the id and name for the reply.
            RemoteControlPairing::shared().revoke(device->id);
            RemoteControlServer::shared().revokeDevice(device->id);
            connection->send(IPCResponse::success(
                id, JSONValue{{"ok", true}, {"id", device->id}, {"name", device->deviceName}}));
        } else {
            // Read before the disconnect, which may change the live entries. The pairing itself
            // stays, unlike with "rm".
            bool wasConnected = presence.contains(device->id);
            RemoteControlServer::shared().disconnectDevice(device->id);
            connection->send(IPCResponse::success(
                id, JSONValue{{"ok", true}, {"id", device->id}, {"was_connected", wasConnected}}));
        }
    });
}

} // namespace orvane
