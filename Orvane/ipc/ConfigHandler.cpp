/*
 * Answers socket requests that read, change, list, locate or open one configuration file. Single
 * keys go through the OrvaneConfigFile object, while a listing parses the file on disk afresh. A
 * change passes its checks first, then goes into the object, is written to disk and is handed to
 * the reappliers on the main queue; a refusal or write error before that point is answered and
 * ends the request. The mutex guards only the list of reappliers.
 */
#include "ipc/ConfigHandler.h"

#include "ipc/OrvaneIPCConnection.h"

#include "AtomicFileWriter.h"
#include "foundation/OrvaneConfigFile.h"
#include "platform/MainQueue.h"

#include <cmath>
#include <gio/gio.h>

namespace orvane {

ConfigHandler::ConfigHandler(std::function<OrvaneConfigFile&()> configFile)
    : configFile_(std::move(configFile)) {}

// Asked anew at each use and not cached, so the reference is only as lasting as the function that
// gives it; without a function the shared file is used.
OrvaneConfigFile& ConfigHandler::file() {
    return configFile_ ? configFile_() : OrvaneConfigFile::shared();
}

void ConfigHandler::addReapplier(Reapplier reapplier) {
    std::lock_guard lock(mutex_);
    reappliers_.push_back(std::move(reapplier));
}

// Matches by prefix: orvane.agentTools.allowPaneSend is a consent, orvane.agentTools.mcpEnabled is
// not.
bool ConfigHandler::isAgentConsentKey(const std::string& key) {
    // The agent-tool consents (typing into other panes, starting agents, running script in
    // and reading the history of the browser pane), and any later consent of that group.
    return key.starts_with("orvane.agentTools.allow");
}

JSONValue ConfigHandler::nativeToJSON(const std::optional<JSONValue>& stored) {
    // A client sees JSON null for an unset key, not an error.
    if (!stored) return nullptr;
    return normalizedJSONValue(*stored);
}

JSONValue ConfigHandler::fileValueToJSON(const JSONValue& stored) {
    switch (stored.type()) {
    case JSONValue::value_t::number_float: {
        double d = stored.get<double>();
        double whole = 0;
        // modf returns the fraction, so 2.0 becomes the integer 2 and 1.5 stays as it is. The
        // bound lies just below the largest 64-bit integer, about 9.223e18; a value such as 1e19
        // stays a float because casting it would be undefined.
        if (std::isfinite(d) && std::modf(d, &whole) == 0.0 && std::fabs(d) < 9.2e18)
            return JSONValue(static_cast<std::int64_t>(d));
        return stored;
    }
    case JSONValue::value_t::array: {
        JSONValue out = JSONValue::array();
        for (const auto& element : stored)
            out.push_back(fileValueToJSON(element));
        return out;
    }
    case JSONValue::value_t::object: {
        JSONValue out = JSONValue::object();
        for (auto it = stored.begin(); it != stored.end(); ++it)
            out[it.key()] = fileValueToJSON(*it);
        return out;
    }
    default:
        return normalizedJSONValue(stored);
    }
}

// Null is treated by where it stands. [1,null,"x"] keeps three elements, since dropping one would
// shift the rest, while {"a":1,"b":null} becomes {"a":1}. At the top level null gives none, which
// makes "set" remove the key.
std::optional<JSONValue> ConfigHandler::jsonToNative(const JSONValue& value) {
    if (value.is_null()) return std::nullopt;
    if (value.is_array()) {
        JSONValue out = JSONValue::array();
        for (const auto& element : value)
            out.push_back(jsonToNative(element).value_or(nullptr));
        return out;
    }
    if (value.is_object()) {
        JSONValue out = JSONValue::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            if (auto converted = jsonToNative(*it)) out[it.key()] = *converted;
        return out;
    }
    return value;
}

void ConfigHandler::handle(const std::string& action, const JSONValue& params, std::optional<std::int64_t> id,
                           const IPCConnectionRef& connection) {
    // The pointer leads into params and is valid only as long as params is. A key that is not a
    // string counts as missing.
    auto key = [&]() -> const std::string* {
        auto it = params.find("key");
        return it != params.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
    };
    auto missing = [&](const char* what) {
        connection->send(
            IPCResponse::failure(id, IPCErrorCode::invalidParams, std::string("Missing '") + what + "'"));
    };

    if (action == "get") {
        const std::string* k = key();
        if (!k) return missing("key");
        connection->send(IPCResponse::success(id, nativeToJSON(file().object(*k))));
        return;
    }
    if (action == "set") {
        const std::string* k = key();
        if (!k) return missing("key");
        auto value = params.find("value");
        // Absent and null differ: without "value" the request is an error, with null it removes
        // the key.
        if (value == params.end()) return missing("value");
        // Stands before both the write and the removal, so null cannot clear a consent either.
        if (isAgentConsentKey(*k)) {
            // Agents reach the socket too: a limit set for them is the user's to change.
            connection->send(IPCResponse::failure(
                id, IPCErrorCode::notAllowed, "This setting can only be changed by the user in Settings."));
            return;
        }
        if (auto refusal = file().refuseChangeIfReadOnly()) {
            // Kept only in memory, the change would be gone at the next start.
            connection->send(IPCResponse::failure(id, IPCErrorCode::internalError, *refusal));
            return;
        }
        auto native = jsonToNative(*value);
        if (native)
            file().set(*native, *k);
        else
            file().removeObject(*k);
        // Written now, so that a change the disk refused is not answered as saved.
        if (auto problem = file().synchronizeAndReport()) {
            connection->send(IPCResponse::failure(id, IPCErrorCode::internalError, *problem));
            return;
        }
        std::vector<Reapplier> reappliers;
        {
            // Copied under the lock and called without it, so a reapplier may itself call
            // addReapplier without a deadlock.
            std::lock_guard lock(mutex_);
            reappliers = reappliers_;
        }
        if (!reappliers.empty()) {
            // The task owns its list and its copy of the key, because k points into params, which
            // may be gone when it runs. The reply below does not wait for it.
            MainQueue::async([reappliers = std::move(reappliers), changed = *k] {
                for (const auto& reapply : reappliers)
                    if (reapply(changed)) break;
            });
        }
        connection->send(IPCResponse::success(id, JSONValue{{"ok", true}}));
        return;
    }
    if (action == "list") {
        JSONValue result = JSONValue::object();
        // With no readable file, or with JSON that is not an object, the result stays empty and
        // the request still succeeds.
        if (auto text = readWholeFile(file().fileURL())) {
            if (auto json = parseJSON(*text); json && json->is_object())
                for (auto it = json->begin(); it != json->end(); ++it)
                    result[it.key()] = fileValueToJSON(*it);
        }
        connection->send(IPCResponse::success(id, std::move(result)));
        return;
    }
    if (action == "path") {
        connection->send(IPCResponse::success(id, file().fileURL().string()));
        return;
    }
    if (action == "edit") {
        std::string path = file().fileURL().string();
        MainQueue::async([connection, id, path] {
            // The reply does not depend on whether an application opened it.
            if (gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr)) {
                g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
                // GLib hands over ownership of the URI string, so it is freed here.
                g_free(uri);
            }
            connection->send(IPCResponse::success(id, JSONValue{{"ok", true}}));
        });
        return;
    }
    connection->send(
        IPCResponse::failure(id, IPCErrorCode::methodNotFound, "Method not found: config." + action));
}

} // namespace orvane
