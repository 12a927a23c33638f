#pragma once

// The remote agent's wire format: newline-delimited JSON-RPC 2.0. Objects keep the
// order in which their members were inserted, so records go out in field order.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvane::remote {

using WireValue = nlohmann::ordered_json;

inline constexpr const char* kAgentVersion = "0.6.0";
inline constexpr int kProtocolVersion = 1;
// A request line, its newline included, may hold at most this many bytes.
inline constexpr std::size_t kMaxLineBytes = 1048576;

enum class RPCErrorCode : int {
    parseError = -32700,
    methodNotFound = -32601,
    invalidParams = -32602,
    operationFailed = -32000,
    fileChanged = -32001,
};

struct RPCError {
    int code = 0;
    std::string message;

    static RPCError make(RPCErrorCode code, std::string message) {
        return RPCError{static_cast<int>(code), std::move(message)};
    }
};

struct RPCRequest {
    std::string jsonrpc;
    // Absent, or null on the wire: none.
    std::optional<WireValue> id;
    std::string method;
    // Absent: none; "params": null is a null value.
    std::optional<WireValue> params;
};

struct RPCResponse {
    std::optional<WireValue> id;
    // Writes "id":null when there is no id (some methods echo the id as sent).
    bool nullWhenNoID = false;
    std::optional<WireValue> result;
    // A result already written as JSON text (large snapshots skip the value tree).
    std::optional<std::string> encodedResult;
    std::optional<RPCError> error;
};

// None when the line is not a JSON object or a member has the wrong JSON type.
std::optional<RPCRequest> decodeRequest(std::string_view line);
std::optional<RPCResponse> decodeResponse(std::string_view line);

// Compact JSON plus "\n"; invalid UTF-8 in text becomes U+FFFD.
std::string encodeLine(const WireValue& value);
std::string encodeResponseLine(const RPCResponse& response);
std::string encodeRequestLine(const std::optional<WireValue>& id, std::string_view method,
                              const std::optional<WireValue>& params);

WireValue responseToWire(const RPCResponse& response);
// {"jsonrpc":"2.0","id":...,"result": — the start of a success answer whose result follows.
std::string encodeResultPrefix(const std::optional<WireValue>& id, bool nullWhenNoID);
RPCResponse parseErrorResponse();

// A key-value result: members in ascending byte order of their keys.
WireValue sortedObject(std::initializer_list<std::pair<std::string, WireValue>> members);

// True when version a is older than b ("1.2.3"; missing or non-numeric parts count as 0).
bool isVersionOlder(std::string_view a, std::string_view b);

bool isValidUTF8(std::string_view text);

// Appends text as a JSON string literal; invalid UTF-8 bytes become U+FFFD.
void appendJSONString(std::string& out, std::string_view text);

} // namespace orvane::remote
