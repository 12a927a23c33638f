/*
 * Answers the "ssh." requests of a socket client: listing saved hosts, opening, closing and
 * reporting shared connections. Bookmarks are read on the main queue, while logging in happens on
 * a detached thread, so handle can return before those replies are sent. Disconnect and status are
 * answered directly on the calling thread. Replies carry the request id, which is how a late one
 * finds its request.
 */
#include "ssh/SSHHandler.h"

#include "ipc/OrvaneIPCConnection.h"
#include "platform/MainQueue.h"
#include "ssh/SSHBookmarkMatcher.h"
#include "ssh/SSHBookmarkStore.h"
#include "ssh/SSHConnectionManager.h"

#include <thread>

namespace orvane {

namespace {

// A missing key and a value of another type both give nothing, so callers treat a wrongly typed
// field as if it had been left out.
std::optional<std::string> text(const JSONValue& p, const char* key) {
    auto it = p.find(key);
    if (it == p.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// A port sent as the string "22" or as 22.5 counts as absent.
std::optional<int> integer(const JSONValue& p, const char* key) {
    auto it = p.find(key);
    if (it == p.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int>();
}

// Optional fields go out as JSON null, so the keys are present in each entry whether or not they
// have a value.
JSONValue orNull(const std::optional<std::string>& v) { return v ? JSONValue(*v) : JSONValue(nullptr); }

} // namespace

void SSHHandler::handle(const std::string& action, const JSONValue& params, std::optional<std::int64_t> id,
                        const IPCConnectionRef& connection) {
    auto& manager = SSHConnectionManager::shared();
    if (action == "bookmarks") {
        // The id and the connection are captured by value because handle has returned by the time
        // this runs.
        MainQueue::async([id, connection] {
            JSONValue list = JSONValue::array();
            for (auto& b : SSHBookmarkStore::shared().bookmarks())
                list.push_back({{"id", b.id.uuidString()},
                                {"name", b.name},
                                {"host", b.host},
                                {"user", orNull(b.user)},
                                {"port", b.port ? JSONValue(*b.port) : JSONValue(nullptr)},
                                {"remoteDirectory", orNull(b.remoteDirectory)}});
            // sshConfig is sent as an empty array; entries from ~/.ssh/config are not listed here.
            connection->send(
                IPCResponse::success(id, JSONValue{{"bookmarks", list}, {"sshConfig", JSONValue::array()}}));
        });
        return;
    }
    if (action == "connect") {
        auto host = text(params, "host");
        if (!host) return connection->send(IPCResponse::failure(id, IPCErrorCode::invalidParams, "Missing 'host'"));
        auto user = text(params, "user");
        // Host and user end up as ssh arguments, where a leading "-" would turn them into options.
        // Both are refused before any work is queued.
        if (host->starts_with("-"))
            return connection->send(
                IPCResponse::failure(id, IPCErrorCode::invalidParams, "Refused 'host': it begins with \"-\""));
        if (user && user->starts_with("-"))
            return connection->send(
                IPCResponse::failure(id, IPCErrorCode::invalidParams, "Refused 'user': it begins with \"-\""));
        auto port = integer(params, "port");
        // Copies are taken of the parsed values; params is a reference and may be gone when the
        // job runs.
        MainQueue::async([id, connection, host = *host, user, port] {
            SSHConnectionInfo info;
            info.host = host;
            info.user = user;
            info.port = port;
            // The saved host the target means lends its login details.
            if (auto m = SSHBookmarkMatcher::resolve(SSHBookmarkStore::shared().bookmarks(), std::nullopt, host, user,
                                                     port)) {
                auto& b = m->bookmark;
                info.bookmarkID = b.id;
                // What the request names wins and the bookmark fills the gaps: a request for port
                // 2222 keeps it even if the bookmark says 22. The key file and jump host have no
                // request field, so they come from the bookmark alone.
                if (!info.user) info.user = b.user;
                if (!info.port && b.port) info.port = static_cast<int>(*b.port);
                info.identityFile = b.identityFile;
                info.jumpHost = b.jumpHost;
            }
            // ssh logs in off the main thread.
            std::thread([id, connection, info] {
                // Blocks until the login has succeeded or failed, hence the thread of its own;
                // info was copied into it.
                auto r = SSHConnectionManager::shared().establishHeadless(info);
                if (r) connection->send(IPCResponse::success(id, JSONValue{{"socketPath", *r}, {"host", info.host}}));
                else connection->send(IPCResponse::failure(id, IPCErrorCode::internalError, r.error()));
            }).detach();
        });
        return;
    }
    if (action == "disconnect") {
        // missing holds the text for the not-found reply and is set together with key, so it can
        // be dereferenced wherever key is known to be set.
        std::optional<std::string> key, missing;
        if (auto k = text(params, "connection_key")) {
            key = *k;
            missing = "No active connection for key " + *k;
        } else if (auto h = text(params, "host")) {
            // The key has to be formed as the manager forms it: "devbox" without a port becomes
            // "devbox:22".
            key = SSHConnectionManager::connectionKey(*h, text(params, "user"), integer(params, "port"));
            missing = "No active connection to " + *key;
        }
        // Naming neither a key nor a host means all connections, and this succeeds even when none
        // is open.
        if (!key) {
            manager.releaseAllHeadless();
            return connection->send(IPCResponse::success(id, JSONValue{{"disconnected", "all"}}));
        }
        // Looking the key up first lets an unknown one be reported as not found instead of as
        // disconnected.
        if (!manager.activeSocketPath(*key))
            return connection->send(IPCResponse::failure(id, IPCErrorCode::notFound, *missing));
        manager.releaseHeadless(*key);
        return connection->send(IPCResponse::success(id, JSONValue{{"disconnected", *key}}));
    }
    if (action == "status") {
        JSONValue connections = JSONValue::array(), orphans = JSONValue::array();
        for (auto& c : manager.activeConnections())
            connections.push_back(
                {{"host", c.host}, {"user", orNull(c.user)}, {"connectionKey", c.connectionKey}, {"socketPath", c.socketPath}});
        for (auto& p : manager.orphanedSocketPaths())
            orphans.push_back({{"socketPath", p}, {"orphaned", true}});
        return connection->send(
            IPCResponse::success(id, JSONValue{{"connections", connections}, {"orphanedSockets", orphans}}));
    }
    // Reached by unknown actions, since each branch above returns.
    connection->send(IPCResponse::failure(id, IPCErrorCode::methodNotFound, "Method not found: ssh." + action));
}

} // namespace orvane
