/*
 * Splits a request's method into namespace and action and passes it to the handler registered for
 * that namespace. The router answers "status" itself and sends "event" to its own event handler;
 * other names must pass the namespace table, for some an action list, and then the handler map.
 * One mutex guards the map and the safe-mode source, and what is needed is copied out under it
 * before being called.
 */
#include "ipc/OrvaneIPCRouter.h"

#include "ipc/ConfigHandler.h"
#include "ipc/DeviceHandler.h"
#include "ipc/EventHandler.h"
#include "ipc/OrvaneIPCConnection.h"
#include "ipc/ThemeHandler.h"

#include "OrvaneVersion.h"

#include <algorithm>

namespace orvane {

// A listed name may be given a handler, but until it has one its methods are answered as not
// found.
const std::vector<std::string>& OrvaneIPCRouter::namespaces() {
    static const std::vector<std::string> table = {
        "tab",    "event",  "terminal", "pane",   "browser", "workspace", "config",   "git",   "notes",
        "window", "plugin", "ssh",      "editor", "attach",  "icon-pack", "ai",       "awake", "theme",
        "canvas", "sim",    "project",  "space",  "task",    "device",    "protocol", "mulvo", "status", "notify"};
    return table;
}

OrvaneIPCRouter::OrvaneIPCRouter() : eventHandler_(std::make_unique<EventHandler>()) {
    // No lock is needed while the router is being built. A later setHandler call may replace these
    // three.
    handlers_["config"] = std::make_shared<ConfigHandler>();
    handlers_["theme"] = std::make_shared<ThemeHandler>();
    handlers_["device"] = std::make_shared<DeviceHandler>();
}
OrvaneIPCRouter::~OrvaneIPCRouter() = default;

bool OrvaneIPCRouter::setHandler(const std::string& name,
                                 std::shared_ptr<OrvaneIPCNamespaceHandler> handler) {
    const auto& table = namespaces();
    // "status" and "event" are in the table yet refused, because handle() answers them before it
    // looks in the map and a stored handler would never run.
    if (name == "status" || name == "event" || std::find(table.begin(), table.end(), name) == table.end())
        return false;
    std::lock_guard lock(mutex_);
    // Replaces any earlier handler. A request that already fetched the old one keeps it alive
    // through its own shared pointer.
    handlers_[name] = std::move(handler);
    return true;
}

std::shared_ptr<OrvaneIPCNamespaceHandler> OrvaneIPCRouter::handlerFor(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(name);
    return it == handlers_.end() ? nullptr : it->second;
}

void OrvaneIPCRouter::setSafeModeReasonSource(std::function<std::optional<std::string>()> source) {
    std::lock_guard lock(mutex_);
    safeModeReason_ = std::move(source);
}

// "tab.create" gives "tab" and "create". Dots at the front or doubled are skipped, so
// "..pane..close" gives "pane" and "close". Later dots stay in the action: "a.b.c" gives "a" and
// "b.c". A name without an action, such as "tab" or "tab.", gives none.
std::optional<std::pair<std::string, std::string>> OrvaneIPCRouter::splitMethod(const std::string& method) {
    std::size_t start = method.find_first_not_of('.');
    if (start == std::string::npos) return std::nullopt;
    std::size_t dot = method.find('.', start);
    if (dot == std::string::npos) return std::nullopt;
    std::string action = method.substr(dot + 1);
    // Empty parts are dropped: a trailing dot leaves no action.
    std::size_t actionStart = action.find_first_not_of('.');
    if (actionStart == std::string::npos) return std::nullopt;
    return std::pair{method.substr(start, dot - start), action.substr(actionStart)};
}

void OrvaneIPCRouter::handle(const IPCRequest& request, const IPCConnectionRef& connection) {
    const auto id = request.id;
    auto notFound = [&](const std::string& what) {
        connection->send(IPCResponse::failure(id, IPCErrorCode::methodNotFound, methodNotFound(what)));
    };
    auto parts = splitMethod(request.method);
    if (!parts) return notFound(request.method);
    const auto& [name, action] = *parts;
    // Handlers get a valid reference even when the request has no parameters. It is only good for
    // the duration of the call, so a handler that continues on another queue must copy what it
    // needs.
    static const JSONValue noParams = JSONValue::object();
    const JSONValue& params = request.params ? *request.params : noParams;

    if (name == "status") return handleStatus(action, id, connection);
    if (name == "event") {
        if (action == "subscribe") return eventHandler_->handleSubscribe(params, id, connection);
        if (action == "list") return eventHandler_->handleList(id, connection);
        return notFound("event." + action);
    }
    const auto& table = namespaces();
    if (std::find(table.begin(), table.end(), name) == table.end()) return notFound(request.method);

    // These namespaces offer single actions; the router knows them.
    static const std::map<std::string, std::vector<std::string>> singleActions = {
        {"ai", {"notification", "activity", "command"}}, {"theme", {"apply"}}, {"protocol", {"capture"}}};
    auto handler = handlerFor(name);
    if (auto single = singleActions.find(name); single != singleActions.end()) {
        const auto& actions = single->second;
        // Checked before the missing-handler test, so an unlisted action such as "theme.list" is
        // refused whether or not a handler is installed.
        if (std::find(actions.begin(), actions.end(), action) == actions.end())
            return notFound(name + "." + action);
    }
    // A namespace whose area has not installed its handler yet names no method.
    if (!handler) return notFound(request.method);
    // handlerFor has released the mutex by now, so a slow handler does not hold up setHandler, and
    // it may call the router itself.
    handler->handle(action, params, id, connection);
}

void OrvaneIPCRouter::handleStatus(const std::string& action, std::optional<std::int64_t> requestID,
                                   const IPCConnectionRef& connection) {
    if (action == "ping") return connection->send(IPCResponse::success(requestID, "pong"));
    if (action == "version") {
        JSONValue result = {{"version", kOrvaneVersion}, {"build", kOrvaneVersion}};
        std::function<std::optional<std::string>()> source;
        {
            std::lock_guard lock(mutex_);
            source = safeModeReason_;
        }
        // Called without the mutex, on the thread that routes the request, so the source must be
        // able to run there.
        if (source) {
            if (auto reason = source()) {
                // Both fields are present only when there is a reason; otherwise they are left
                // out, not sent as false.
                result["safeMode"] = true;
                result["safeModeReason"] = *reason;
            }
        }
        return connection->send(IPCResponse::success(requestID, std::move(result)));
    }
    connection->send(
        IPCResponse::failure(requestID, IPCErrorCode::methodNotFound, methodNotFound("status." + action)));
}

} // namespace orvane
