#pragma once

// "project." methods of the local socket: list, create, update, remove, open, path-add and
// path-remove, all through the project store on the main thread.
#include "ipc/OrvaneIPCRouter.h"
#include "projects/OrvaneProject.h"

namespace orvane {

class OrvaneProjectStore;

class ProjectHandler : public OrvaneIPCNamespaceHandler {
public:
    void handle(const std::string& action, const JSONValue& params, std::optional<std::int64_t> requestID,
                const IPCConnectionRef& connection) override;

    // Main thread. The project the parameters name ("id", else "name"); on failure the error
    // has been answered and none is returned.
    static const OrvaneProject* resolveProject(const JSONValue& params, std::optional<std::int64_t> requestID,
                                               const IPCConnectionRef& connection);
    static JSONValue payload(const OrvaneProject& project);
    // A leading "~" expanded and "." and ".." removed; links are not resolved.
    static std::string expandedPath(const std::string& path);
};

// Installs the "project" and "task" handlers on the application's socket router.
void installProjectSocketHandlers(OrvaneIPCRouter& router);

} // namespace orvane
