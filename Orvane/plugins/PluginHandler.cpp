/*
 * Answers the plug-in requests that come over the IPC connection. Names and parameters are checked
 * at once on the calling thread, then the work moves to the main queue, where the plug-in manager
 * is read and changed and the reply is sent. Each request ends in one success or failure reply
 * carrying the request's id.
 */
#include "plugins/PluginHandler.h"

#include "ipc/OrvaneIPCConnection.h"
#include "platform/MainQueue.h"
#include "plugins/PluginManager.h"

#include <algorithm>

namespace orvane {

namespace E = IPCErrorCode;

void PluginHandler::handle(const std::string& action, const JSONValue& rawParams, std::optional<std::int64_t> id,
                           const IPCConnectionRef& connection) {
    // Captures by value because a copy of it goes into the queued work, which may run after this
    // method has returned.
    auto fail = [id, connection](std::int64_t code, std::string m) {
        connection->send(IPCResponse::failure(id, code, std::move(m)));
    };
    static const std::vector<std::string> known = {"list", "enable", "disable", "reload", "exec", "commands", "skills"};
    if (std::ranges::find(known, action) == known.end())
        return fail(E::methodNotFound, OrvaneIPCRouter::methodNotFound("plugin." + action));
    JSONValue params = rawParams.is_object() ? rawParams : JSONValue::object();
    auto str = [&](const char* key) -> std::optional<std::string> {
        auto it = params.find(key);
        if (it == params.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto pluginID = str("id");
    // The queued code dereferences pluginID and command without a test, so this check and the one
    // for exec must stay ahead of it.
    if ((action == "enable" || action == "disable" || action == "reload") && !pluginID)
        return fail(E::invalidParams, "Missing 'id'");
    auto command = str("command");
    if (action == "exec" && !command) return fail(E::invalidParams, "Missing 'command'");
    std::map<std::string, std::string> args;
    // Keeps string values only: {"a": "x", "b": 3} passes on just a. Missing args leave the map
    // empty.
    if (auto a = params.find("args"); a != params.end() && a->is_object())
        for (auto& [k, v] : a->items())
            if (v.is_string()) args[k] = v.get<std::string>();

    MainQueue::async([=] {
        auto ok = [&](JSONValue r) { connection->send(IPCResponse::success(id, std::move(r))); };
        auto& manager = PluginManager::shared();
        // The pointer goes into the manager's own list, so it holds only until the plug-ins are
        // discovered again.
        auto find = [&](const std::string& pid) -> const PluginManager::PluginInfo* {
            for (auto& p : manager.plugins())
                if (p.id == pid) return &p;
            return nullptr;
        };
        if (action == "list") {
            JSONValue out = JSONValue::array();
            for (auto& p : manager.plugins()) {
                JSONValue e = {{"id", p.id},
                               {"name", p.manifest.name},
                               {"version", p.manifest.version},
                               {"enabled", p.isEnabled},
                               {"active", manager.isActive(p.id)}};
                // Absent values are left out of the entry, not sent as null.
                if (p.manifest.description) e["description"] = *p.manifest.description;
                if (p.loadError) e["loadError"] = *p.loadError;
                out.push_back(std::move(e));
            }
            return ok(std::move(out));
        }
        // Skills come from running plug-ins only, and none runs.
        if (action == "skills") return ok(JSONValue::array());
        if (action == "commands") {
            JSONValue out = JSONValue::array();
            for (auto& p : manager.plugins())
                if (p.isEnabled)
                    for (auto& c : p.manifest.commands) out.push_back({{"id", c.id}, {"title", c.title}, {"pluginID", p.id}});
            return ok(std::move(out));
        }
        if (action == "exec") {
            // This look through the manifests comes first so that a command of a switched-off
            // plug-in is refused with its reason; a miss in the registry below would only say it
            // was not found.
            for (auto& p : manager.plugins())
                for (auto& c : p.manifest.commands)
                    if (c.id == *command && !p.isEnabled)
                        return fail(E::notAllowed, p.manifest.name + " is switched off. Switch it on in Orvane first.");
            bool handled = std::ranges::any_of(manager.registry().commands,
                                               [&](const auto& c) { return c.id == *command; });
            // A command nobody runs is not a success.
            if (!handled) return fail(E::notFound, "No running plug-in has the command " + *command);
            manager.executeCommand(*command, args);
            return ok({{"ok", true}});
        }
        auto* plugin = find(*pluginID);
        if (!plugin) return fail(E::notFound, "Plugin not found: " + *pluginID);
        // What the user switched off is switched on again only by the user, in the application.
        if ((action == "enable" || action == "reload") && !plugin->isEnabled)
            return fail(E::notAllowed, plugin->manifest.name + " is switched off. Switch it on in Orvane first.");
        // enable and reload take the same path, as the entry is already enabled here; neither
        // changes the stored choice. disable does store it, so after a disable through this call a
        // following enable is refused.
        if (action == "disable")
            manager.disablePlugin(*pluginID);
        else
            manager.activatePlugin(*pluginID);
        ok({{"ok", true}});
    });
}

} // namespace orvane
