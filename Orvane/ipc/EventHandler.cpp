/*
 * Stores a connection's event patterns and lists the event names. A subscription is recorded and
 * acknowledged first; if its pattern covers agent states, the snapshot source then runs on the
 * main queue and its events go to that connection alone. The source can be set while requests are
 * being served, so a mutex guards it.
 */
#include "ipc/EventHandler.h"

#include "ipc/OrvaneIPCConnection.h"
#include "ipc/OrvaneIPCServer.h"

#include "platform/MainQueue.h"

namespace orvane {

// Subscribing does not consult this list: a pattern that matches none of these names is accepted
// too.
const std::vector<std::string>& EventHandler::publishedEvents() {
    static const std::vector<std::string> names = {
        "tab.created",        "tab.closed",          "tab.activated",         "tab.renamed",
        "pane.created",       "pane.closed",         "pane.focused",          "pane.close-requested",
        "pane.extracted",     "pane.merged",         "terminal.cwd-changed",  "terminal.shell-exited",
        "browser.navigated",  "browser.loaded",      "browser.title-changed", "plugin.activated",
        "plugin.deactivated", "workspace.activated", "workspace.saved",       "git.status-changed",
        "git.branch-changed", "config.changed",      "project.created",       "project.removed",
        "task.created",       "task.opened",         "task.closed",           "task.deleted",
        "agent.state-changed"};
    return names;
}

void EventHandler::setAgentStateSnapshotSource(std::function<std::vector<IPCEvent>()> source) {
    std::lock_guard lock(mutex_);
    agentSnapshot_ = std::move(source);
}

void EventHandler::handleSubscribe(const JSONValue& params, std::optional<std::int64_t> requestID,
                                   const IPCConnectionRef& connection) {
    auto it = params.find("pattern");
    if (it == params.end() || !it->is_string()) {
        connection->send(IPCResponse::failure(requestID, IPCErrorCode::invalidParams, "Missing 'pattern'"));
        return;
    }
    const std::string pattern = it->get<std::string>();
    connection->eventSubscriptions().insert(pattern);
    connection->send(IPCResponse::success(requestID, JSONValue{{"subscribed", pattern}}));

    // "*", "agent.*" and the exact name go on to the snapshot; "tab.*" stops here.
    if (!eventPatternMatches(pattern, "agent.state-changed")) return;
    std::function<std::vector<IPCEvent>()> source;
    {
        // Only the copy is made under the lock. The source is called later without it, so it may
        // itself replace the source without a deadlock.
        std::lock_guard lock(mutex_);
        source = agentSnapshot_;
    }
    if (!source) return;
    // Agent states live on the main thread; the snapshot queues behind the answer above.
    MainQueue::async([source = std::move(source), weak = std::weak_ptr(connection)] {
        // The connection is held weakly, so a waiting snapshot does not keep a departed client
        // alive; its events are then dropped.
        auto events = source();
        if (auto connection = weak.lock(); connection && !events.empty())
            OrvaneIPCServer::shared().send(std::move(events), connection);
    });
}

void EventHandler::handleList(std::optional<std::int64_t> requestID, const IPCConnectionRef& connection) {
    connection->send(IPCResponse::success(requestID, JSONValue(publishedEvents())));
}

} // namespace orvane
