/*
 * Sends one SSH action to the application as the method "ssh." plus its name, then prints the
 * reply as JSON or as plain lines suited to that action. Texts taken from the reply pass through
 * field.
 */
#include "SSHCommand.h"

#include "OutputFormatter.h"

namespace orvane {

namespace {
// A missing or non-text member becomes empty text, so a column may be blank but its tab remains.
std::string field(const JSONValue& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return "";
    return OutputFormatter::printable(it->get<std::string>());
}
} // namespace

CommandResult SSHCommand::run() const {
    return withClient(globals, false, [&](IPCClient& client) -> CommandResult {
        JSONValue params = JSONValue::object();
        // Options not given are left out of the request instead of being sent empty.
        if (!host.empty()) params["host"] = host;
        if (!user.empty()) params["user"] = user;
        if (port) params["port"] = *port;
        if (!connectionKey.empty()) params["connection_key"] = connectionKey;
        auto result = callOrFail(client, "ssh." + action, params);
        if (!result) return std::unexpected(result.error());
        if (globals.json) {
            printLine(OutputFormatter::json(*result));
            return 0;
        }
        if (action == "bookmarks") {
            // A missing list reads as null here and loops zero times. A bookmark named box with
            // user u, host h and port 22 prints box, a tab and u@h:22; without user or port those
            // parts and their signs drop out.
            for (auto& b : (*result)["bookmarks"]) {
                std::string target = field(b, "host");
                if (b["user"].is_string()) target = field(b, "user") + "@" + target;
                if (b["port"].is_number_integer()) target += ":" + std::to_string(b["port"].get<long long>());
                printLine(field(b, "name") + "\t" + target);
            }
        } else if (action == "connect") {
            printLine(field(*result, "socketPath"));
        } else if (action == "disconnect") {
            printLine("Disconnected " + field(*result, "disconnected"));
        } else if (action == "status") {
            for (auto& c : (*result)["connections"])
                printLine(field(c, "connectionKey") + "\t" + field(c, "socketPath"));
            for (auto& o : (*result)["orphanedSockets"])
                printLine("orphaned\t" + field(o, "socketPath"));
        }
        return 0;
    });
}

} // namespace orvane
