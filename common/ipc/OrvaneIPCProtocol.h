#pragma once

// The JSON-RPC 2.0 envelopes of the local control socket, shared by the application,
// the command-line tool and the hook forwarder. Readers never throw: a message that
// breaks the envelope rules is reported as unreadable.
#include "JSONValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Error codes of the socket. Handlers add their own sentences; the core's are below.
namespace IPCErrorCode {
inline constexpr std::int64_t parseError = -32700;
inline constexpr std::int64_t methodNotFound = -32601;
inline constexpr std::int64_t invalidParams = -32602;
inline constexpr std::int64_t internalError = -32603;
inline constexpr std::int64_t unauthorized = -1;
inline constexpr std::int64_t notFound = -2;
inline constexpr std::int64_t ambiguous = -3;
inline constexpr std::int64_t notAllowed = -4;
} // namespace IPCErrorCode

struct IPCError {
    std::int64_t code = 0;
    std::string message;
    std::optional<JSONValue> data; // only with code -3
};

struct IPCRequest {
    std::string jsonrpc = "2.0";
    std::optional<std::int64_t> id;
    std::string method;
    std::optional<JSONValue> params; // always an object when present
};

struct IPCResponse {
    std::string jsonrpc = "2.0";
    std::optional<std::int64_t> id;
    std::optional<JSONValue> result;
    std::optional<IPCError> error;

    static IPCResponse success(std::optional<std::int64_t> id, JSONValue result);
    static IPCResponse failure(std::optional<std::int64_t> id, std::int64_t code, std::string message,
                               std::optional<JSONValue> data = std::nullopt);
};

// An unsolicited notification from the server; never carries id, result or error.
struct IPCEvent {
    std::string jsonrpc = "2.0";
    std::string method;
    std::optional<JSONValue> params;
};

// JSON forms; absent optional fields are left out, never written as null.
JSONValue toJSON(const IPCError& error);
JSONValue toJSON(const IPCRequest& request);
JSONValue toJSON(const IPCResponse& response);
JSONValue toJSON(const IPCEvent& event);

// Readers of each envelope; unknown keys are ignored. Values are normalised so that every
// whole number that fits a signed 64-bit integer is an integer and any other number a double.
std::optional<IPCError> readIPCError(const JSONValue& json);
std::optional<IPCRequest> readIPCRequest(const JSONValue& json);
std::optional<IPCResponse> readIPCResponse(const JSONValue& json);
std::optional<IPCEvent> readIPCEvent(const JSONValue& json);

// The same readers straight from a frame's payload (UTF-8 JSON text).
std::optional<IPCRequest> decodeIPCRequest(std::string_view payload);
std::optional<IPCResponse> decodeIPCResponse(std::string_view payload);
std::optional<IPCEvent> decodeIPCEvent(std::string_view payload);

// A value read off the socket, with unsigned integers folded into the int and double cases.
JSONValue normalizedJSONValue(JSONValue value);

// Equality by case: int 1 and double 1.0 differ, unlike nlohmann's operator==.
bool sameJSONValue(const JSONValue& a, const JSONValue& b);

} // namespace orvane
