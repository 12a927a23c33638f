/*
 * Implements the space subcommands as thin requests: each builds its parameters and passes them to
 * call with a function that prints the reply. call handles the connection, failures and JSON
 * output, so that function runs just for a successful reply in plain mode.
 */
#include "SpaceCommands.h"

#include "OutputFormatter.h"

namespace orvane {

namespace {

// The fallback also covers a member that is present but not text.
std::string field(const JSONValue& o, const char* key, const std::string& fallback = {}) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// The body gives params up through std::move, so it must not rely on them a second time.
template <class Show> CommandResult call(const GlobalOptions& globals, const char* method, JSONValue params, Show&& show) {
    return withClient(globals, false, [&](IPCClient& client) -> CommandResult {
        auto result = callOrFail(client, method, std::move(params));
        if (!result) return std::unexpected(result.error());
        if (globals.json) {
            printLine(OutputFormatter::json(*result));
            return 0;
        }
        show(*result);
        return 0;
    });
}

// Lines holding text from the reply or the command line go through printable first.
void printed(const std::string& line) { printLine(OutputFormatter::printable(line)); }

} // namespace

CommandResult SpaceList::run() {
    return call(globals, "space.list", JSONValue::object(), [](const JSONValue& r) {
        if (!r.is_array()) return;
        for (const auto& row : r) {
            if (!row.is_object()) continue;
            auto active = row.find("active");
            // The type is checked before get<bool>(), which throws on anything but a boolean. An
            // active space named Work with id 7 prints as "* Work  7".
            bool on = active != row.end() && active->is_boolean() && active->get<bool>();
            printed(std::string(on ? "*" : " ") + " " + field(row, "name") + "  " + field(row, "id"));
        }
    });
}

CommandResult SpaceNew::run() {
    JSONValue params{{"switch", goTo}};
    if (name) params["name"] = *name;
    if (color) params["color"] = *color;
    if (icon) params["icon"] = *icon;
    return call(globals, "space.new", params, [](const JSONValue& r) {
        if (r.is_object()) printed("Created " + field(r, "name") + " (" + field(r, "id") + ")");
    });
}

CommandResult SpaceSwitch::run() {
    // The double braces make an object with one member; a single pair of two strings would become
    // an array. If the reply has no name, the space as typed is shown.
    return call(globals, "space.switch", {{"space", space}}, [this](const JSONValue& r) {
        if (r.is_object()) printed("Now in " + field(r, "name", space));
    });
}

CommandResult SpaceCycle::run(int step) {
    return call(globals, "space.cycle", {{"step", step}}, [](const JSONValue& r) {
        if (r.is_object()) printed("Now in " + field(r, "name"));
    });
}

CommandResult SpaceEdit::run() {
    // Only space is required; a field that was not given is absent from the request, not sent as
    // empty.
    JSONValue params{{"space", space}};
    if (name) params["name"] = *name;
    if (color) params["color"] = *color;
    if (icon) params["icon"] = *icon;
    if (browserProfile) params["browser_profile"] = *browserProfile;
    return call(globals, "space.edit", params, [this](const JSONValue& r) {
        if (r.is_object()) printed("Updated " + field(r, "name", space));
    });
}

CommandResult SpaceRemove::run() {
    return call(globals, "space.rm", {{"space", space}}, [](const JSONValue&) { printLine("Removed"); });
}

} // namespace orvane
