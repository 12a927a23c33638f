#pragma once

#include "IPCClient.h"
#include "JSONValue.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane {

// A tool's refusal; its message is the error text the agent reads.
struct MCPToolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One row of the MCP server's tool table.
struct MCPTool {
    std::string name;
    std::string description;
    JSONValue schema;
    std::function<std::string(const std::string& text, const JSONValue& arguments)> untrustedWrapper;
    bool returnsUntrustedContent = false;
    std::optional<std::string> consentKey;
    std::function<JSONValue(IPCClient&, const JSONValue& arguments)> invoke;
    std::function<JSONValue(const JSONValue& arguments)> offline;
};

namespace MCPArgs {

JSONValue prop(const std::string& type, const std::string& description,
               std::optional<std::vector<std::string>> enumValues = std::nullopt);
JSONValue stringArrayProp(const std::string& description);
JSONValue schema(JSONValue properties, std::vector<std::string> required);

std::string requiredString(const JSONValue& args, const std::string& key);
double requiredNumber(const JSONValue& args, const std::string& key);
std::optional<double> optionalDouble(const JSONValue& args, const std::string& key);
std::optional<std::int64_t> optionalInt(const JSONValue& args, const std::string& key);
std::string requiredJSONString(const JSONValue& args, const std::string& key);
// The argument when it is a non-empty string.
std::optional<std::string> nonEmptyString(const JSONValue& args, const std::string& key);
void addPane(JSONValue& params, const JSONValue& args);
JSONValue canvasTarget(const JSONValue& args);

JSONValue toolText(const std::string& text);
JSONValue toolError(const std::string& text);
std::string wrapUntrusted(const std::string& text, const std::optional<std::string>& source);
std::optional<std::string> pageURL(IPCClient& client, const JSONValue& args);
// One socket call; a failure ends the tool with the client's own description.
JSONValue callMethod(IPCClient& client, const std::string& method, JSONValue params = JSONValue::object());

} // namespace MCPArgs

namespace MCPTools {
// The whole table, in the order "tools/list" shows it.
const std::vector<MCPTool>& all();
std::vector<MCPTool> browserTools();
// The pane tool's fence around another pane's output.
std::string fencePaneOutput(const std::string& text, const JSONValue& arguments);
} // namespace MCPTools

} // namespace orvane
