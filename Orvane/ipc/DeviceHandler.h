#pragma once

// The "device" namespace: list, unpair or disconnect the paired phones.
#include "ipc/OrvaneIPCRouter.h"

#include "remote/RemoteControlPairing.h"

#include <optional>
#include <vector>

namespace orvane {

class DeviceHandler : public OrvaneIPCNamespaceHandler {
public:
    void handle(const std::string& action, const JSONValue& params, std::optional<std::int64_t> requestID,
                const IPCConnectionRef& connection) override;

    // The device a user's text names: an exact id, else the only device of that name
    // (compared without case). Two phones of one name can only be named by id.
    static std::optional<PairedDevice> resolve(const JSONValue& text,
                                               const std::vector<PairedDevice>& devices);
    static JSONValue payload(const PairedDevice& device, bool connected);
};

} // namespace orvane
