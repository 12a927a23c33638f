#pragma once

#include "ipc/OrvaneIPCRouter.h"

namespace orvane {

class ProjectTab;

// The socket's "tab" methods: list, new, activate, close, rename, pin, freeze, pause and wake.
// Each request reaches one window through its state provider, on the main queue.
class WindowTabHandler : public OrvaneIPCNamespaceHandler {
public:
    void handle(const std::string& action, const JSONValue& params, std::optional<std::int64_t> requestID,
                const IPCConnectionRef& connection) override;
    // The form of a tab in answers and events.
    static JSONValue describe(const ProjectTab& tab, bool active);
    static void install();
};

} // namespace orvane
