#pragma once

// The socket's "plugin" methods: list, enable, disable, reload, exec, commands and skills,
// answered from the plug-in manager's own state.
#include "ipc/OrvaneIPCRouter.h"

namespace orvane {

class PluginHandler : public OrvaneIPCNamespaceHandler {
public:
    void handle(const std::string& action, const JSONValue& params, std::optional<std::int64_t> requestID,
                const IPCConnectionRef& connection) override;
};

} // namespace orvane
