#pragma once

#include "RemoteAgentProtocol.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace orvane::agent {

class AgentConnection;
class RemoteAgentServer;

using remote::WireValue;
// A handler's result: a JSON value, or JSON text already written for a large answer.
struct HandlerOutput {
    HandlerOutput(WireValue v) : value(std::move(v)) {}
    static HandlerOutput preEncoded(std::string json) {
        HandlerOutput out{WireValue()};
        out.encoded = std::move(json);
        return out;
    }
    // The handler wrote the whole answer to the connection itself.
    static HandlerOutput written() {
        HandlerOutput out{WireValue()};
        out.alreadyWritten = true;
        return out;
    }
    WireValue value;
    std::optional<std::string> encoded;
    bool alreadyWritten = false;
};

using HandlerResult = std::expected<HandlerOutput, remote::RPCError>;

struct HandlerContext {
    RemoteAgentServer& server;
    const remote::RPCRequest& request;
    std::shared_ptr<AgentConnection> connection;
};

inline std::unexpected<remote::RPCError> invalidParams(std::string message) {
    return std::unexpected(remote::RPCError::make(remote::RPCErrorCode::invalidParams, std::move(message)));
}
inline std::unexpected<remote::RPCError> operationFailed(std::string message) {
    return std::unexpected(remote::RPCError::make(remote::RPCErrorCode::operationFailed, std::move(message)));
}

// Text with surrounding white space removed.
std::string trimmed(std::string_view text);

} // namespace orvane::agent
