/*
 * Streams workspace events to standard output, one compact JSON line per event, and lists event
 * names. Subscribing sends one request, then keeps reading frames on the same connection until a
 * read fails; eventLine decides which frames are printed. Frames it rejects are skipped without
 * ending the stream.
 */
#include "EventCommand.h"

#include "OutputFormatter.h"

namespace orvane {

std::optional<std::string> EventSubscribe::eventLine(const std::string& frame) {
    auto value = parseJSON(frame);
    if (!value || !value->is_object()) return std::nullopt;
    auto jsonrpc = value->find("jsonrpc");
    auto method = value->find("method");
    if (jsonrpc == value->end() || !jsonrpc->is_string() || method == value->end() || !method->is_string())
        return std::nullopt;
    // Built anew from the known fields, so other members of the frame are not printed.
    JSONValue event = {{"jsonrpc", *jsonrpc}, {"method", *method}};
    // Null "params" are dropped as if missing; any other non-object value disqualifies the frame.
    if (auto params = value->find("params"); params != value->end() && !params->is_null()) {
        if (!params->is_object()) return std::nullopt;
        event["params"] = *params;
    }
    // dump() throws on text that is not valid UTF-8.
    try {
        return event.dump();
    } catch (...) {
        return std::nullopt;
    }
}

CommandResult EventSubscribe::run() const {
    return withClient(globals, false, [&](IPCClient& client) -> CommandResult {
        // Must come before the first output, and matters most in a pipe, where stdout is otherwise
        // block-buffered.
        std::setvbuf(stdout, nullptr, _IONBF, 0); // each event leaves the process at once
        auto subscribed = callOrFail(client, "event.subscribe", {{"pattern", pattern}});
        if (!subscribed) return std::unexpected(subscribed.error());
        for (;;) {
            auto frame = client.readFrame();
            if (!frame) return 0; // the workspace closed the connection or quit
            if (auto line = eventLine(*frame)) printLine(*line);
        }
    });
}

CommandResult EventList::run() const {
    return withClient(globals, false, [&](IPCClient& client) -> CommandResult {
        auto result = callOrFail(client, "event.list");
        if (!result) return std::unexpected(result.error());
        if (globals.json) {
            printLine(OutputFormatter::json(*result));
        } else if (result->is_array()) {
            for (const auto& name : *result)
                if (name.is_string()) printLine(OutputFormatter::printable(name.get_ref<const std::string&>()));
        }
        return 0;
    });
}

} // namespace orvane
