#pragma once

#include "JSONValue.h"

#include <optional>
#include <string>

namespace orvane {

// The stdio MCP server: newline-delimited JSON-RPC on standard input and output.
// Tool calls run on threads of their own, so a long wait on another pane never holds
// up a ping or a listing; "notifications/cancelled" abandons the call it names.
class MCPServer {
public:
    explicit MCPServer(std::optional<std::string> socketPath) : socketPath_(std::move(socketPath)) {}

    // Reads until the end of input; returns when every running call has ended.
    void serve();

    static JSONValue initializeResult(const JSONValue& params);
    // `cancelFd` abandons the call's socket connections when it becomes readable.
    JSONValue toolsList(int cancelFd) const;
    JSONValue callTool(const JSONValue& params, int cancelFd) const;

    static constexpr const char* kDefaultProtocolVersion = "2025-06-18";

private:
    bool consentGranted(const std::string& key, int cancelFd) const;

    std::optional<std::string> socketPath_;
};

} // namespace orvane
