/*
 * Builds the envelopes, writes them as JSON objects and reads them back with checks on their known
 * members. The decode functions parse a payload, insist on an object, and pass it to the matching
 * reader, which returns nothing when a required member is missing or has the wrong type. Data,
 * params and results pass through normalizedJSONValue(), so later code sees one form for each
 * number. Requests are read by moving out of the parsed object, while responses and events are
 * copied from it.
 */
#include "ipc/OrvaneIPCProtocol.h"

#include <limits>

namespace orvane {

// A null result is still stored, so toJSON() writes it as null; readIPCResponse() then takes that
// null as no result.
IPCResponse IPCResponse::success(std::optional<std::int64_t> id, JSONValue result) {
    IPCResponse r;
    r.id = id;
    r.result = std::move(result);
    return r;
}

IPCResponse IPCResponse::failure(std::optional<std::int64_t> id, std::int64_t code, std::string message,
                                 std::optional<JSONValue> data) {
    IPCResponse r;
    r.id = id;
    r.error = IPCError{code, std::move(message), std::move(data)};
    return r;
}

JSONValue toJSON(const IPCError& error) {
    JSONValue j = JSONValue::object();
    j["code"] = error.code;
    j["message"] = error.message;
    if (error.data) j["data"] = *error.data;
    return j;
}

JSONValue toJSON(const IPCRequest& request) {
    JSONValue j = JSONValue::object();
    j["jsonrpc"] = request.jsonrpc;
    if (request.id) j["id"] = *request.id;
    j["method"] = request.method;
    if (request.params) j["params"] = *request.params;
    return j;
}

JSONValue toJSON(const IPCResponse& response) {
    JSONValue j = JSONValue::object();
    j["jsonrpc"] = response.jsonrpc;
    if (response.id) j["id"] = *response.id;
    if (response.result) j["result"] = *response.result;
    if (response.error) j["error"] = toJSON(*response.error);
    return j;
}

JSONValue toJSON(const IPCEvent& event) {
    JSONValue j = JSONValue::object();
    j["jsonrpc"] = event.jsonrpc;
    j["method"] = event.method;
    if (event.params) j["params"] = *event.params;
    return j;
}

JSONValue normalizedJSONValue(JSONValue value) {
    switch (value.type()) {
    case JSONValue::value_t::number_unsigned: {
        auto u = value.get<std::uint64_t>();
        // The parser stores non-negative whole numbers as unsigned, so an ordinary 1 comes through
        // here. The largest signed value, 9223372036854775807, still becomes an integer.
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return JSONValue(static_cast<std::int64_t>(u));
        // Past that range the value becomes a double and may be rounded: 18446744073709551615
        // turns into about 1.8446744073709552e19.
        return JSONValue(static_cast<double>(u));
    }
    case JSONValue::value_t::array:
        // Elements are moved out and the result put back in the same place, so no container is
        // rebuilt; the recursion goes as deep as the nesting.
        for (auto& element : value)
            element = normalizedJSONValue(std::move(element));
        return value;
    case JSONValue::value_t::object:
        for (auto& [key, element] : value.items())
            element = normalizedJSONValue(std::move(element));
        return value;
    default:
        return value;
    }
}

bool sameJSONValue(const JSONValue& rawA, const JSONValue& rawB) {
    // Normalising first makes unsigned 1 and signed 1 the same type, so the type test below
    // separates only real differences, such as 1 and 1.0.
    const JSONValue a = normalizedJSONValue(rawA);
    const JSONValue b = normalizedJSONValue(rawB);
    if (a.type() != b.type()) return false;
    // Containers are walked by hand because nlohmann's operator== would accept 1 and 1.0 as equal
    // inside them.
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameJSONValue(a[i], b[i])) return false;
        return true;
    }
    if (a.is_object()) {
        // Keys are unique, so with equal sizes it is enough that each key of a is found in b.
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            auto other = b.find(it.key());
            if (other == b.end() || !sameJSONValue(*it, *other)) return false;
        }
        return true;
    }
    return a == b;
}

namespace {

// An id counts only as a whole number within the signed 64-bit range.
std::optional<std::optional<std::int64_t>> readID(const JSONValue& json) {
    // The outer optional is empty for an unacceptable id; the inner one is empty when the id is
    // missing or null, which is allowed.
    auto it = json.find("id");
    if (it == json.end() || it->is_null()) return std::optional<std::int64_t>{};
    // This test comes first because is_number_integer() is also true for unsigned numbers, and
    // 18446744073709551615 read as signed would turn into -1.
    if (it->is_number_unsigned()) {
        auto u = it->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return std::optional<std::int64_t>(static_cast<std::int64_t>(u));
    }
    if (it->is_number_integer()) return std::optional<std::int64_t>(it->get<std::int64_t>());
    return std::nullopt;
}

std::optional<std::string> readString(const JSONValue& json, const char* key) {
    auto it = json.find(key);
    if (it == json.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The same, taking the text out of a value about to be dropped.
std::optional<std::string> takeString(JSONValue& json, const char* key) {
    auto it = json.find(key);
    if (it == json.end() || !it->is_string()) return std::nullopt;
    // The key stays behind with a moved-from string, so it can be taken only once.
    return std::move(it->get_ref<std::string&>());
}

std::optional<JSONValue> parsePayload(std::string_view payload) {
    auto json = parseJSON(payload);
    if (!json || !json->is_object()) return std::nullopt;
    return json;
}

// A request read off the socket is parsed once and dropped: its strings and parameters are
// moved out rather than copied.
std::optional<IPCRequest> takeIPCRequest(JSONValue& json) {
    auto jsonrpc = takeString(json, "jsonrpc");
    auto method = takeString(json, "method");
    auto id = readID(json);
    // The version text is not compared: "1.0" is read like "2.0".
    if (!jsonrpc || !method || !id) return std::nullopt;
    IPCRequest request;
    request.jsonrpc = std::move(*jsonrpc);
    request.method = std::move(*method);
    request.id = *id;
    if (auto params = json.find("params"); params != json.end() && !params->is_null()) {
        if (!params->is_object()) return std::nullopt;
        request.params = normalizedJSONValue(std::move(*params));
    }
    return request;
}

} // namespace

std::optional<IPCError> readIPCError(const JSONValue& json) {
    if (!json.is_object()) return std::nullopt;
    auto code = json.find("code");
    if (code == json.end() || !code->is_number_integer()) return std::nullopt;
    auto message = readString(json, "message");
    if (!message) return std::nullopt;
    IPCError error;
    // An unsigned code too large for a signed integer becomes a double here and is refused by the
    // next line, before get() could convert it out of range.
    auto normalizedCode = normalizedJSONValue(*code);
    if (!normalizedCode.is_number_integer()) return std::nullopt;
    error.code = normalizedCode.get<std::int64_t>();
    error.message = std::move(*message);
    // Unlike params and result, a null data is kept as a present null.
    if (auto data = json.find("data"); data != json.end()) error.data = normalizedJSONValue(*data);
    return error;
}

std::optional<IPCRequest> readIPCRequest(const JSONValue& json) {
    if (!json.is_object()) return std::nullopt;
    // takeIPCRequest() moves strings and params out, so it works on a copy and the caller's value
    // stays whole.
    JSONValue copy = json;
    return takeIPCRequest(copy);
}

std::optional<IPCResponse> readIPCResponse(const JSONValue& json) {
    if (!json.is_object()) return std::nullopt;
    auto jsonrpc = readString(json, "jsonrpc");
    if (!jsonrpc) return std::nullopt;
    IPCResponse response;
    response.jsonrpc = std::move(*jsonrpc);
    auto id = readID(json);
    if (!id) return std::nullopt;
    response.id = *id;
    if (auto result = json.find("result"); result != json.end() && !result->is_null())
        response.result = normalizedJSONValue(*result);
    if (auto error = json.find("error"); error != json.end() && !error->is_null()) {
        auto read = readIPCError(*error);
        // One bad error object makes the whole response unreadable, even when id and result were
        // fine.
        if (!read) return std::nullopt;
        response.error = std::move(*read);
    }
    return response;
}

std::optional<IPCEvent> readIPCEvent(const JSONValue& json) {
    if (!json.is_object()) return std::nullopt;
    auto jsonrpc = readString(json, "jsonrpc");
    auto method = readString(json, "method");
    if (!jsonrpc || !method) return std::nullopt;
    IPCEvent event;
    event.jsonrpc = std::move(*jsonrpc);
    event.method = std::move(*method);
    if (auto params = json.find("params"); params != json.end() && !params->is_null()) {
        if (!params->is_object()) return std::nullopt;
        event.params = normalizedJSONValue(*params);
    }
    return event;
}

std::optional<IPCRequest> decodeIPCRequest(std::string_view payload) {
    auto json = parsePayload(payload);
    return json ? takeIPCRequest(*json) : std::nullopt;
}

std::optional<IPCResponse> decodeIPCResponse(std::string_view payload) {
    auto json = parsePayload(payload);
    return json ? readIPCResponse(*json) : std::nullopt;
}

std::optional<IPCEvent> decodeIPCEvent(std::string_view payload) {
    auto json = parsePayload(payload);
    return json ? readIPCEvent(*json) : std::nullopt;
}

} // namespace orvane
