/*
 * Turns lines of JSON into request and response structs and back, and holds the version and string
 * helpers that go with them. Decoding passes through parseObject, which yields none instead of
 * throwing. Encoding builds a WireValue in the order the members should appear and hands it to
 * encodeLine, except that a result already held as JSON text is joined on as a string behind
 * encodeResultPrefix. Both routes write jsonrpc, id and result in the same order, so a change to
 * one must be made in the other.
 */
#include "RemoteAgentProtocol.h"

#include "JSONValue.h"
#include "Utf8.h"

#include <algorithm>
#include <vector>

namespace orvane::remote {
namespace {

std::optional<WireValue> parseObject(std::string_view line) {
    // Nesting is checked on the raw line, so text that is too deep is turned away before a value
    // tree is built.
    if (!jsonNestingWithinLimit(line)) return std::nullopt;
    // With exceptions off, bad input comes back as a discarded value, which the next line tests.
    WireValue value = WireValue::parse(line, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

// The whole part must be digits: "12" gives 12, while "12b" and an empty part give 0.
std::int64_t leadingNumber(std::string_view part) {
    std::int64_t n = 0;
    std::size_t i = 0;
    bool any = false;
    for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) {
        any = true;
        // The bound leaves room for one more digit, so n * 10 + 9 cannot overflow. Once n reaches
        // it, further digits are ignored and n stays large.
        if (n < (INT64_MAX - 9) / 10) n = n * 10 + (part[i] - '0');
    }
    // A part with anything besides digits is not a number and counts as 0.
    if (!any || i != part.size()) return 0;
    return n;
}

std::vector<std::string_view> versionParts(std::string_view v) {
    std::vector<std::string_view> parts;
    while (parts.size() < 2) {
        auto dot = v.find('.');
        if (dot == std::string_view::npos) break;
        parts.push_back(v.substr(0, dot));
        v.remove_prefix(dot + 1);
    }
    parts.push_back(v);
    return parts;
}

} // namespace

// A missing or null jsonrpc or method leaves an empty string rather than failing, and the version
// text is not checked, so the caller has to judge both.
std::optional<RPCRequest> decodeRequest(std::string_view line) {
    auto object = parseObject(line);
    if (!object) return std::nullopt;
    RPCRequest request;
    if (auto it = object->find("jsonrpc"); it != object->end() && !it->is_null()) {
        if (!it->is_string()) return std::nullopt;
        request.jsonrpc = it->get<std::string>();
    }
    if (auto it = object->find("method"); it != object->end() && !it->is_null()) {
        if (!it->is_string()) return std::nullopt;
        request.method = it->get<std::string>();
    }
    // The id is kept as whatever JSON type was sent, so an answer can echo it unchanged.
    if (auto it = object->find("id"); it != object->end() && !it->is_null()) request.id = *it;
    if (auto it = object->find("params"); it != object->end()) request.params = *it;
    return request;
}

std::optional<RPCResponse> decodeResponse(std::string_view line) {
    auto object = parseObject(line);
    if (!object) return std::nullopt;
    RPCResponse response;
    if (auto it = object->find("id"); it != object->end() && !it->is_null()) response.id = *it;
    if (auto it = object->find("result"); it != object->end()) response.result = *it;
    // A null error means no error, but any other non-object makes the whole line invalid. Within
    // the object, a code or message that is missing or of the wrong type keeps its default, 0 or
    // empty text.
    if (auto it = object->find("error"); it != object->end() && !it->is_null()) {
        if (!it->is_object()) return std::nullopt;
        RPCError error;
        if (auto c = it->find("code"); c != it->end() && c->is_number_integer()) error.code = c->get<int>();
        if (auto m = it->find("message"); m != it->end() && m->is_string())
            error.message = m->get<std::string>();
        response.error = std::move(error);
    }
    return response;
}

std::string encodeLine(const WireValue& value) {
    // An indent of -1 keeps the output on one line and newlines in strings are escaped, so the one
    // added below is the only one and marks the end of the record. The default error handler would
    // throw on invalid UTF-8.
    std::string text = value.dump(-1, ' ', false, WireValue::error_handler_t::replace);
    text.push_back('\n');
    return text;
}

WireValue responseToWire(const RPCResponse& response) {
    WireValue out = WireValue::object();
    out["jsonrpc"] = "2.0";
    if (response.id)
        out["id"] = *response.id;
    else if (response.nullWhenNoID)
        out["id"] = nullptr;
    // An error wins over a result when both are set, and with neither the object carries no such
    // member. encodedResult is not looked at here; encodeResponseLine handles it.
    if (response.error) {
        WireValue error = WireValue::object();
        error["code"] = response.error->code;
        error["message"] = response.error->message;
        out["error"] = std::move(error);
    } else if (response.result) {
        out["result"] = *response.result;
    }
    return out;
}

// The object is left open: the caller adds the result's JSON and the closing brace. For id 7 it
// gives {"jsonrpc":"2.0","id":7,"result":.
std::string encodeResultPrefix(const std::optional<WireValue>& id, bool nullWhenNoID) {
    std::string line = "{\"jsonrpc\":\"2.0\"";
    if (id)
        line += ",\"id\":" + id->dump(-1, ' ', false, WireValue::error_handler_t::replace);
    else if (nullWhenNoID)
        line += ",\"id\":null";
    line += ",\"result\":";
    return line;
}

std::string encodeResponseLine(const RPCResponse& response) {
    // The pre-written result is used only when there is no error. It is copied as it stands, so it
    // must be valid JSON without a raw newline, which would split the line.
    if (!response.encodedResult || response.error) return encodeLine(responseToWire(response));
    std::string line = encodeResultPrefix(response.id, response.nullWhenNoID);
    line += *response.encodedResult;
    line += "}\n";
    return line;
}

std::string encodeRequestLine(const std::optional<WireValue>& id, std::string_view method,
                              const std::optional<WireValue>& params) {
    WireValue out = WireValue::object();
    out["jsonrpc"] = "2.0";
    // Without an id the line is a JSON-RPC notification, which expects no answer.
    if (id) out["id"] = *id;
    out["method"] = std::string(method);
    if (params) out["params"] = *params;
    return encodeLine(out);
}

RPCResponse parseErrorResponse() {
    RPCResponse response;
    response.error = RPCError::make(RPCErrorCode::parseError, "parse error");
    return response;
}

// WireValue keeps insertion order, so the members are sorted before they go in. Pointers are
// sorted because the elements of an initializer list are const. Keys should be distinct, as
// std::sort does not keep equal ones in order.
WireValue sortedObject(std::initializer_list<std::pair<std::string, WireValue>> members) {
    std::vector<const std::pair<std::string, WireValue>*> order;
    for (const auto& m : members)
        order.push_back(&m);
    std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->first < b->first; });
    WireValue out = WireValue::object();
    for (auto* m : order)
        out[m->first] = m->second;
    return out;
}

// Compares parts as numbers, not text: "1.9" is older than "1.10" because 9 < 10. "1.2" and
// "1.2.0" are equal, so neither is older.
bool isVersionOlder(std::string_view a, std::string_view b) {
    auto pa = versionParts(a);
    auto pb = versionParts(b);
    for (std::size_t i = 0; i < 3; ++i) {
        std::int64_t x = i < pa.size() ? leadingNumber(pa[i]) : 0;
        std::int64_t y = i < pb.size() ? leadingNumber(pb[i]) : 0;
        if (x != y) return x < y;
    }
    return false;
}

namespace {

using Utf8::sequenceLength;

} // namespace

// Appends to what out already holds. Valid multi-byte sequences are copied through unescaped.
void appendJSONString(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            // Copy a run of plain characters at once.
            std::size_t j = i + 1;
            while (j < s.size()) {
                auto d = static_cast<unsigned char>(s[j]);
                if (d < 0x20 || d >= 0x80 || d == '"' || d == '\\') break;
                ++j;
            }
            out.append(s.data() + i, j - i);
            i = j;
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            ++i;
            continue;
        case '\\':
            out += "\\\\";
            ++i;
            continue;
        case '\b':
            out += "\\b";
            ++i;
            continue;
        case '\f':
            out += "\\f";
            ++i;
            continue;
        case '\n':
            out += "\\n";
            ++i;
            continue;
        case '\r':
            out += "\\r";
            ++i;
            continue;
        case '\t':
            out += "\\t";
            ++i;
            continue;
        default:
            break;
        }
        if (c < 0x20) {
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
            ++i;
            continue;
        }
        std::size_t len = sequenceLength(s, i);
        // A length of 0 marks a byte that starts no valid sequence. One U+FFFD is written for it
        // and only that byte is skipped, so reading resumes at the very next one.
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s.data() + i, len);
            i += len;
        }
    }
    out.push_back('"');
}

bool isValidUTF8(std::string_view s) {
    return Utf8::isValid(s);
}

} // namespace orvane::remote
