#pragma once

// Turns an authenticated request into a call of the handler that owns its namespace.
// Handlers of the other areas install themselves here as their areas arrive; until then
// their methods are answered as methods of no known handler.
#include "ipc/OrvaneIPCProtocol.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

class OrvaneIPCConnection;
class EventHandler;
using IPCConnectionRef = std::shared_ptr<OrvaneIPCConnection>;

// A namespace-wide dispatcher. Entered on the server's queue; it checks its parameters
// there, moves work on windows and stores to the main queue, and answers exactly once
// through connection->send().
class OrvaneIPCNamespaceHandler {
public:
    virtual ~OrvaneIPCNamespaceHandler() = default;
    virtual void handle(const std::string& action, const JSONValue& params,
                        std::optional<std::int64_t> requestID, const IPCConnectionRef& connection) = 0;
};

class OrvaneIPCRouter {
public:
    OrvaneIPCRouter();
    ~OrvaneIPCRouter();

    // Server queue.
    void handle(const IPCRequest& request, const IPCConnectionRef& connection);

    // Installs the handler of a namespace of the table; false for any other namespace.
    bool setHandler(const std::string& name, std::shared_ptr<OrvaneIPCNamespaceHandler> handler);
    // The namespaces, in the order they are compared.
    static const std::vector<std::string>& namespaces();

    // Where plug-in safe mode tells its reason for this run; none when plug-ins run normally.
    void setSafeModeReasonSource(std::function<std::optional<std::string>()> source);

    EventHandler& eventHandler() { return *eventHandler_; }
    // The handler installed for a namespace, or none.
    std::shared_ptr<OrvaneIPCNamespaceHandler> handlerFor(const std::string& name) const;

    // Namespace and action of a method; none unless both are non-empty.
    static std::optional<std::pair<std::string, std::string>> splitMethod(const std::string& method);
    static std::string methodNotFound(const std::string& what) { return "Method not found: " + what; }

private:
    void handleStatus(const std::string& action, std::optional<std::int64_t> requestID,
                      const IPCConnectionRef& connection);

    std::unique_ptr<EventHandler> eventHandler_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<OrvaneIPCNamespaceHandler>> handlers_;
    std::function<std::optional<std::string>()> safeModeReason_;
};

} // namespace orvane
