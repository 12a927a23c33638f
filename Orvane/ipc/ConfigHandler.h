#pragma once

// The "config" namespace: read and change the configuration file from outside.
#include "ipc/OrvaneIPCRouter.h"

#include <functional>
#include <mutex>
#include <vector>

namespace orvane {

class OrvaneConfigFile;

class ConfigHandler : public OrvaneIPCNamespaceHandler {
public:
    // Settings objects that cache values of their own; each takes only its own keys, re-reads
    // the value and returns true. Offered a changed key in order, on the main queue.
    using Reapplier = std::function<bool(const std::string& key)>;

    explicit ConfigHandler(std::function<OrvaneConfigFile&()> configFile = nullptr);

    void handle(const std::string& action, const JSONValue& params, std::optional<std::int64_t> requestID,
                const IPCConnectionRef& connection) override;

    void addReapplier(Reapplier reapplier);

    // Keys of the settings that limit what agents may do: a socket client may read them,
    // never change them.
    static bool isAgentConsentKey(const std::string& key);

    static JSONValue nativeToJSON(const std::optional<JSONValue>& stored);
    // A value read from the file: whole numbers are integers.
    static JSONValue fileValueToJSON(const JSONValue& stored);
    // What the file stores for a JSON value; none removes the key.
    static std::optional<JSONValue> jsonToNative(const JSONValue& value);

private:
    OrvaneConfigFile& file();

    std::function<OrvaneConfigFile&()> configFile_;
    std::mutex mutex_;
    std::vector<Reapplier> reappliers_;
};

} // namespace orvane
