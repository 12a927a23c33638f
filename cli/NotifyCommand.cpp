/*
 * Takes a notification text from the command line or from JSON on standard input, finds out from
 * the environment where it is running, and sends both as one ai.notification call. run goes in a
 * fixed order: read input, resolve the message, find the context, then connect. A bad message or
 * an unknown place is therefore reported without a connection. With --stdin-json the whole input
 * is also normalised and passed along as raw.
 */
#include "NotifyCommand.h"

#include "HookText.h"
#include "OutputFormatter.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace orvane {

namespace {

// Reads to the end of input, which may yield an empty string. A read interrupted by a signal is
// repeated; another error gives nullopt and drops what had arrived.
std::optional<std::string> readStandardInput() {
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return data;
        data.append(buf, static_cast<std::size_t>(n));
    }
}

// A variable that is set but empty counts as absent.
const std::string* present(const EnvironmentMap& env, const char* name) {
    auto it = env.find(name);
    return (it == env.end() || it->second.empty()) ? nullptr : &it->second;
}

} // namespace

std::expected<std::string, std::string>
NotifyCommand::resolveMessage(const std::string& argument, bool stdinJSON,
                              const std::optional<std::string>& stdinData) {
    std::string trimmedArgument = HookText::trimmed(argument);
    if (!stdinJSON) {
        if (!trimmedArgument.empty()) return trimmedArgument;
        return std::unexpected("Provide a message or use --stdin-json.");
    }
    if (!stdinData || stdinData->empty()) return std::unexpected("Expected JSON on stdin.");
    // Checked before parsing. It also bounds the recursion of jsonValue, which run later applies
    // to the same text.
    if (!jsonNestingWithinLimit(*stdinData)) return std::unexpected("stdin JSON nests too deeply.");
    JSONValue input;
    try {
        input = JSONValue::parse(*stdinData);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    if (!input.is_object()) return std::unexpected("stdin is not a JSON object.");
    // The JSON message wins and the argument is the fallback when the key is missing, not a string
    // or blank: a message of two spaces with the argument Done gives Done.
    if (auto m = input.find("message"); m != input.end() && m->is_string()) {
        std::string text = HookText::trimmed(m->get<std::string>());
        if (!text.empty()) return text;
    }
    if (!trimmedArgument.empty()) return trimmedArgument;
    return std::unexpected("No message found in stdin JSON.");
}

// Rebuilds a value from the plain JSON kinds, calling itself for nested ones; other kinds, such as
// binary, give nullopt.
std::optional<JSONValue> NotifyCommand::jsonValue(const JSONValue& value) {
    switch (value.type()) {
    case JSONValue::value_t::null:
        return JSONValue(nullptr);
    case JSONValue::value_t::boolean:
        return value.get<bool>();
    case JSONValue::value_t::number_integer:
        return value.get<std::int64_t>();
    case JSONValue::value_t::number_unsigned: {
        auto u = value.get<std::uint64_t>();
        // Keeps integers signed where they fit: 9223372036854775807 stays an integer, while
        // 9223372036854775808 becomes a double and may lose low digits when larger.
        if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
        return static_cast<double>(u);
    }
    case JSONValue::value_t::number_float:
        return value.get<double>();
    case JSONValue::value_t::string:
        return value.get<std::string>();
    case JSONValue::value_t::array: {
        // An element that cannot be converted is dropped here, which shifts later ones down. In an
        // object it becomes null instead, so the key survives.
        JSONValue out = JSONValue::array();
        for (const auto& e : value)
            if (auto c = jsonValue(e)) out.push_back(std::move(*c));
        return out;
    }
    case JSONValue::value_t::object: {
        JSONValue out = JSONValue::object();
        for (const auto& [k, v] : value.items())
            out[k] = jsonValue(v).value_or(JSONValue(nullptr));
        return out;
    }
    default:
        return std::nullopt;
    }
}

std::optional<JSONValue> NotifyCommand::decodeJSONValue(const std::string& data) {
    if (data.empty()) return std::nullopt;
    auto parsed = parseJSON(data);
    if (!parsed) return std::nullopt;
    return jsonValue(*parsed);
}

JSONValue NotifyCommand::params(const NotifyContext& context, const std::string& message,
                                const std::string& source, const EnvironmentMap& env,
                                const std::optional<JSONValue>& raw) {
    JSONValue p = {{"pane_id", context.paneID},
                   {"project_id", context.projectID},
                   {"project_path", context.projectPath},
                   {"message", message},
                   {"source", source}};
    // Optional fields are left out when empty, whereas the five above are sent even as empty
    // strings.
    if (!context.workspaceID.empty()) p["workspace_id"] = context.workspaceID;
    if (!context.workspacePath.empty()) p["workspace_path"] = context.workspacePath;
    if (!context.connectionKey.empty()) p["connection_key"] = context.connectionKey;
    // The socket path is sent only together with a pane id; alone it is ignored.
    if (const std::string* mulvoPane = present(env, "MULVO_PANE_ID")) {
        p["mulvo_pane_id"] = *mulvoPane;
        if (const std::string* sock = present(env, "MULVO_SOCKET_PATH")) p["mulvo_socket_path"] = *sock;
    }
    if (raw) p["raw"] = *raw;
    return p;
}

CommandResult NotifyCommand::run() const {
    std::optional<std::string> stdinData;
    if (stdinJSON) {
        stdinData = readStandardInput();
        if (!stdinData)
            return runFailure(std::string("Standard input could not be read: ") + std::strerror(errno));
    }
    auto resolved = resolveMessage(message, stdinJSON, stdinData);
    if (!resolved) return validationFailure(resolved.error());

    EnvironmentMap env = NotificationContext::processEnvironment();
    NotifyContext context = NotificationContext::resolveContext(env);
    // One non-empty identifier is enough to go on. A workspace path does not count as one.
    if (context.paneID.empty() && context.projectID.empty() && context.projectPath.empty() &&
        context.workspaceID.empty() && context.connectionKey.empty())
        return validationFailure("No Orvane context found. Run this inside a Orvane terminal or tmux session "
                                 "attached from Orvane.");

    std::optional<JSONValue> raw;
    if (stdinJSON && stdinData) raw = decodeJSONValue(*stdinData);
    JSONValue p = params(context, *resolved, source, env, raw);

    return withClient(globals, false, [&](IPCClient& client) -> CommandResult {
        auto result = callOrFail(client, "ai.notification", p);
        if (!result) return std::unexpected(result.error());
        printLine(globals.json ? OutputFormatter::json(*result) : "Notified");
        return 0;
    });
}

} // namespace orvane
