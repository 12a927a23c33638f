#pragma once

// The "ssh." socket methods: saved hosts, shared control connections and their state.
#include "ipc/OrvaneIPCRouter.h"

namespace orvane {

class SSHHandler : public OrvaneIPCNamespaceHandler {
public:
    void handle(const std::string& action, const JSONValue& params, std::optional<std::int64_t> requestID,
                const IPCConnectionRef& connection) override;
};

} // namespace orvane
