#pragma once

#include "ipc/OrvaneIPCRouter.h"
#include "workspace/SpaceStore.h"

namespace orvane {

// The socket's "space" methods: list, new, switch, cycle, edit and rm. Entered on the server's
// queue; every store and window is touched on the main queue.
class SpaceHandler : public OrvaneIPCNamespaceHandler {
public:
    void handle(const std::string& action, const JSONValue& params, std::optional<std::int64_t> requestID,
                const IPCConnectionRef& connection) override;
    static JSONValue payload(const OrvaneSpace& space, const std::optional<UUID>& activeID);
    // A space by id (any letter case) or by a name that exactly one space has (letter case ignored).
    static std::optional<OrvaneSpace> resolve(const JSONValue& params);
    static void install();
};

} // namespace orvane
