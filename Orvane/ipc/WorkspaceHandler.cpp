#include "ipc/WorkspaceHandler.h"

#include "ipc/OrvaneAppStateProvider.h"
#include "ipc/OrvaneIPCConnection.h"
#include "ipc/OrvaneIPCServer.h"
#include "platform/MainQueue.h"
#include "workspace/ProjectTab.h"

namespace orvane {

namespace E = IPCErrorCode;

void WorkspaceHandler::handle(const std::string& action, const JSONValue& rawParams, std::optional<std::int64_t> id,
                              const IPCConnectionRef& connection) {
    auto fail = [id, connection](std::int64_t code, std::string m) {
        connection->send(IPCResponse::failure(id, code, std::move(m)));
    };
    if (action != "list" && action != "activate" && action != "save" && action != "delete")
        return fail(E::methodNotFound, OrvaneIPCRouter::methodNotFound("workspace." + action));
    JSONValue params = rawParams.is_object() ? rawParams : JSONValue::object();
    auto name = params.find("name");
    if (action != "list" && (name == params.end() || !name->is_string())) return fail(E::invalidParams, "Missing 'name'");
    MainQueue::async([action, params, id, connection, fail] {
        auto provider = OrvaneIPCServer::shared().providerForRequest(params);
        if (!provider) return fail(E::internalError, "App state not available");
        auto tab = provider->activeTab();
        if (!tab || tab->tabKind != TabKind::project) return fail(E::invalidParams, "No active project tab");
        // Templates live in the tab's workspace store; a tab without one has none to list or change.
        if (action == "list") {
            if (!tab->workspaceStore)
                return connection->send(IPCResponse::success(id, JSONValue::array()));
            return fail(E::internalError, "The workspace store cannot list its templates");
        }
        if (action == "save") return fail(E::internalError, "No workspace store or split tree");
        fail(E::internalError, "No workspace store");
    });
}

} // namespace orvane
