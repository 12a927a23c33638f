#pragma once

// The "mulvo" namespace of the socket. Today it answers "claude_hooks": the state of Orvane's
// hook in Claude Code's global settings, and adding or removing it once the user has agreed in
// the application. Other actions are answered "Method not found".
#include "ipc/OrvaneIPCRouter.h"

#include <functional>

namespace orvane {

class ClaudeGlobalHooks;

class MulvoHandler : public OrvaneIPCNamespaceHandler {
public:
    // hooks gives the instance to act on, on the main thread.
    explicit MulvoHandler(std::function<ClaudeGlobalHooks&()> hooks);
    void handle(const std::string& action, const JSONValue& params, std::optional<std::int64_t> requestID,
                const IPCConnectionRef& connection) override;

private:
    std::function<ClaudeGlobalHooks&()> hooks_;
};

} // namespace orvane
