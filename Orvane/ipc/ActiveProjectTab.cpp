/*
 * Finds the tab a request acts on in two steps, the provider for the request and then its active
 * tab; a failing step calls fail once and returns null.
 */
#include "ipc/ActiveProjectTab.h"

#include "ipc/OrvaneAppStateProvider.h"
#include "ipc/OrvaneIPCProtocol.h"
#include "ipc/OrvaneIPCServer.h"
#include "workspace/ProjectTab.h"

namespace orvane {

std::shared_ptr<ProjectTab> activeProjectTab(const JSONValue& params,
                                             const std::function<void(std::int64_t, std::string)>& fail) {
    auto provider = OrvaneIPCServer::shared().providerForRequest(params);
    if (!provider) {
        fail(IPCErrorCode::internalError, "App state not available");
        return nullptr;
    }
    // An active tab of another kind counts as none.
    if (auto t = provider->activeTab(); t && t->tabKind == TabKind::project) return t;
    fail(IPCErrorCode::invalidParams, "No active project tab");
    return nullptr;
}

} // namespace orvane
