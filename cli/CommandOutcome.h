#pragma once

#include "CLIError.h"
#include "GlobalOptions.h"
#include "IPCClient.h"
#include "OutputFormatter.h"

#include <cstdio>
#include <expected>
#include <string>
#include <string_view>

namespace orvane {

// How a command run ended when it did not succeed: a validation failure ends with
// status 64 before any connection, every other failure with status 1.
struct CommandFailure {
    bool validation = false;
    std::string message;
};

// The exit status on success (0, or a state a command reports through its status).
using CommandResult = std::expected<int, CommandFailure>;

inline std::unexpected<CommandFailure> validationFailure(std::string message) {
    return std::unexpected(CommandFailure{true, std::move(message)});
}
inline std::unexpected<CommandFailure> runFailure(std::string message) {
    return std::unexpected(CommandFailure{false, std::move(message)});
}
inline std::unexpected<CommandFailure> runFailure(const CLIError& error) {
    return runFailure(error.description());
}

inline void printLine(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

// Connects (with or without the "--window" value), runs the body and closes on every path.
template <class Body> CommandResult withClient(const GlobalOptions& globals, bool actsOnWindow, Body&& body) {
    auto client = IPCClient::create(globals.socket, actsOnWindow ? globals.window : std::nullopt);
    if (!client) return runFailure(client.error());
    CommandResult result = body(**client);
    (*client)->close();
    return result;
}

// Calls one method; the result, or the client's failure as the command's failure.
inline std::expected<JSONValue, CommandFailure> callOrFail(IPCClient& client, const std::string& method,
                                                           JSONValue params = JSONValue::object()) {
    auto r = client.call(method, std::move(params));
    if (!r) return std::unexpected(CommandFailure{false, r.error().description()});
    return *r;
}

// One request, its answer printed by `print` (or whole with --json).
template <class Print>
CommandResult callAndPrint(const GlobalOptions& g, const std::string& method, JSONValue params, Print&& print,
                           std::optional<std::chrono::milliseconds> limit = IPCClient::kReplyTimeLimit,
                           bool actsOnWindow = true) {
    return withClient(g, actsOnWindow, [&](IPCClient& client) -> CommandResult {
        if (g.json) {
            auto text = client.callPrinted(method, std::move(params), limit);
            if (!text) return runFailure(text.error());
            printLine(*text);
            return 0;
        }
        auto r = client.call(method, std::move(params), limit);
        if (!r) return runFailure(r.error());
        print(*r);
        return 0;
    });
}

} // namespace orvane
