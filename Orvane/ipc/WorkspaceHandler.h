#pragma once

// The socket's "workspace" methods: list, activate, save and delete the pane-layout templates
// of the active project tab, through the tab's workspace store.
#include "ipc/OrvaneIPCRouter.h"

namespace orvane {

class WorkspaceHandler : public OrvaneIPCNamespaceHandler {
public:
    // Gives every project tab its folder's template store.
    static void installStores();

    void handle(const std::string& action, const JSONValue& params, std::optional<std::int64_t> requestID,
                const IPCConnectionRef& connection) override;
};

} // namespace orvane
