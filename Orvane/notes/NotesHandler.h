#pragma once

// The socket's "notes" methods: list, add, delete, search, clear, attach and detach the scratch
// notes of the request's active tab.
#include "ipc/OrvaneIPCRouter.h"

namespace orvane {

class NotesHandler : public OrvaneIPCNamespaceHandler {
public:
    void handle(const std::string& action, const JSONValue& params, std::optional<std::int64_t> requestID,
                const IPCConnectionRef& connection) override;
    // Gives every project tab its notes store and serves the namespace.
    static void install();
};

} // namespace orvane
