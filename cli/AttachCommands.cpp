#include "AttachCommands.h"

#include "NotificationContext.h"
#include "OutputFormatter.h"
#include "ProjectCommands.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace orvane {

// Adds only values that are not empty, so the application never sees a blank identity. A key
// already in params is overwritten when the environment supplies one.
JSONValue AttachCaller::params(JSONValue params) {
    auto env = NotificationContext::processEnvironment();
    auto value = [&](const char* name) {
        auto it = env.find(name);
        return it == env.end() ? std::string() : it->second;
    };
    // The pane may come from tmux when the variable is not set at all.
    std::string pane = NotificationContext::resolveContext(env).paneID;
    if (!pane.empty()) params["pane_id"] = pane;
    if (auto key = value("ORVANE_CONNECTION_KEY"); !key.empty()) params["connection_key"] = key;
    if (auto mulvo = value("MULVO_PANE_ID"); !mulvo.empty()) {
        params["mulvo_pane_id"] = mulvo;
        // Sent only along with a pane id; a socket path on its own adds nothing.
        if (auto socket = value("MULVO_SOCKET_PATH"); !socket.empty()) params["mulvo_socket_path"] = socket;
    }
    return params;
}

// 999 stays "999 bytes", 12,000 becomes "12 KB", 123,456 becomes "123 KB" and 1,400,000 is divided
// twice to give "1.4 MB".
std::string fileSize(std::int64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* units[] = {"KB", "MB", "GB", "TB", "PB"};
    double v = static_cast<double>(bytes);
    int u = -1;
    // The first pass is certain because bytes is at least 1000 here, so u leaves -1 before it is
    // used as an index. The limit of 4 keeps it inside the array; the largest 64-bit count prints
    // as 9223 PB.
    while (v >= 1000 && u < 4) {
        v /= 1000;
        ++u;
    }
    char out[32];
    // The decimal is shown only below 100 and only when it would not round to zero: 12.04 prints
    // as "12", 12.06 as "12.1".
    if (v < 100 && std::fabs(v - std::round(v)) >= 0.05)
        std::snprintf(out, sizeof out, "%.1f %s", v, units[u]);
    else
        std::snprintf(out, sizeof out, "%.0f %s", v, units[u]);
    return out;
}

namespace {

// The common path of all five commands. With --json the reply is printed whole and show is not
// called. The parameters are moved into the call, so the callback is good for one run only.
template <class Show>
CommandResult attachRequest(const GlobalOptions& globals, const char* method, JSONValue params, Show&& show) {
    params = AttachCaller::params(std::move(params));
    return withClient(globals, true, [&](IPCClient& client) -> CommandResult {
        auto result = callOrFail(client, method, std::move(params));
        if (!result) return std::unexpected(result.error());
        if (globals.json) {
            printLine(OutputFormatter::json(*result));
            return 0;
        }
        return show(*result);
    });
}

// Makes a show function that ignores the reply and prints a fixed sentence. The closure owns the
// text, since the caller's temporary is gone by the time it runs.
auto says(std::string line) {
    return [line = std::move(line)](const JSONValue&) -> CommandResult {
        printLine(OutputFormatter::printable(line));
        return 0;
    };
}

} // namespace

CommandResult AttachCommand::list() {
    return attachRequest(globals, "attach.list", JSONValue::object(), [](const JSONValue& r) -> CommandResult {
        // An answer that is not an array prints nothing and still succeeds; an empty array gets a
        // sentence of its own.
        if (!r.is_array()) return 0;
        if (r.empty()) printLine("No attachments");
        for (const auto& a : r) {
            if (!a.is_object()) continue;
            std::string name = a.contains("name") && a["name"].is_string() ? a["name"].get<std::string>() : "?";
            std::string size = a.contains("size") && a["size"].is_number_integer() ? fileSize(a["size"].get<std::int64_t>()) : "?";
            printLine(OutputFormatter::printable(name + "  (" + size + ")"));
        }
        return 0;
    });
}

CommandResult AttachCommand::add() {
    // Paths are made absolute before sending, because a relative one refers to the folder this
    // command runs in, not the application's.
    JSONValue absolute = JSONValue::array();
    // "~" is the caller's home, as the shell would have made it had the path been unquoted.
    for (const auto& p : paths) absolute.push_back(callerPath(p));
    return attachRequest(globals, "attach.add", {{"paths", absolute}}, [](const JSONValue& r) -> CommandResult {
        if (!r.is_object()) return 0;
        // A missing or non-integer count is read as 0 and prints "Attached 0 files"; 1 drops the
        // plural.
        std::int64_t added = r.contains("added") && r["added"].is_number_integer() ? r["added"].get<std::int64_t>() : 0;
        std::string line = "Attached " + std::to_string(added) + " file" + (added == 1 ? "" : "s");
        if (r.contains("tab") && r["tab"].is_string()) line += " in " + r["tab"].get<std::string>();
        printLine(OutputFormatter::printable(line));
        if (r.contains("skipped") && r["skipped"].is_array())
            for (const auto& s : r["skipped"]) {
                if (!s.is_object()) continue;
                std::string path = s.contains("path") && s["path"].is_string() ? s["path"].get<std::string>() : "?";
                std::string reason = s.contains("reason") && s["reason"].is_string() ? s["reason"].get<std::string>() : "";
                // Skipped files go to standard error, so standard output holds just the summary.
                // They do not change the exit status.
                std::fprintf(stderr, "%s\n", OutputFormatter::printable("Not attached: " + path + ": " + reason).c_str());
            }
        return 0;
    });
}

// The sentence is built before the request but printed only once the call has succeeded.
CommandResult AttachCommand::remove() {
    return attachRequest(globals, "attach.remove", {{"name", name}}, says("Removed: " + name));
}
CommandResult AttachCommand::clear() {
    return attachRequest(globals, "attach.clear", JSONValue::object(), says("All attachments cleared"));
}
CommandResult AttachCommand::open() {
    return attachRequest(globals, "attach.open", {{"name", name}}, says("Opened: " + name));
}

} // namespace orvane
