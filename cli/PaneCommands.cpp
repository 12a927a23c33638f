/*
 * Turns parsed pane, window and workspace options into one named request each and prints what
 * comes of it. A run method builds a JSON object from its struct's fields, adds the calling pane
 * from the environment where the command works relative to it, and hands method and parameters to
 * callAndPrint with a callback for the reply. Many commands pass through sayAfter, whose sentence
 * is composed from the options before the call and does not look at the reply. The lists, recall
 * and window info format the reply itself. No state is kept between commands.
 */
#include "PaneCommands.h"

#include "OutputFormatter.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace orvane {

namespace {

// An option that was not given leaves its key out instead of sending null, while an empty string
// that was given still goes out as "".
void put(JSONValue& p, const char* key, const std::optional<std::string>& v) {
    if (v) p[key] = *v;
}

JSONValue withCaller(JSONValue p) {
    for (auto& [k, v] : callerPaneParams().items()) p[k] = v;
    return p;
}

// A fixed sentence once the application accepted the request.
CommandResult sayAfter(const GlobalOptions& g, const std::string& method, JSONValue params, std::string sentence,
                       bool actsOnWindow = true) {
    // The callback holds the sentence by reference, so it has to run before this function returns.
    // The time limit is spelled out only to reach the window argument that follows it.
    return callAndPrint(
        g, method, std::move(params), [&](const JSONValue&) { printLine(sentence); }, IPCClient::kReplyTimeLimit,
        actsOnWindow);
}

// An array answer as the tab-like table (colour on) or, with --plain, tab-separated rows.
void printRows(const GlobalOptions& g, const JSONValue& r) {
    // A reply of another shape prints nothing and does not fail the command.
    if (!r.is_array()) return;
    std::string out = g.plain ? OutputFormatter::tabTSV(r) : OutputFormatter::tabTable(r, true);
    // printLine ends the line itself, so the formatter's last newline would show as a blank line.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    printLine(out);
}

// Shortest text that reads back as the same double, independent of the locale. Text with neither
// point nor exponent gets ".0", so 1234567890123456 prints as 1234567890123456.0; infinities and
// NaN stay bare.
std::string numberText(double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, end);
    if (s.find_first_of(".e") == std::string::npos && std::isfinite(v)) s += ".0";
    return s;
}

} // namespace

JSONValue callerPaneParams() {
    JSONValue p = JSONValue::object();
    // An empty variable counts as unset here, and the object then stays empty.
    if (const char* v = std::getenv("ORVANE_PANE_ID"); v && *v) p["fromPaneId"] = std::string(v);
    return p;
}

JSONValue PaneList::params() const {
    JSONValue p = JSONValue::object();
    if (all) p["all"] = true;
    if (everySpace) p["every_space"] = true;
    // The list and split requests name the calling pane under "paneId", not the "fromPaneId" that
    // callerPaneParams writes.
    if (const char* v = std::getenv("ORVANE_PANE_ID")) p["paneId"] = std::string(v);
    return p;
}

CommandResult PaneList::run() const {
    return callAndPrint(globals, "pane.list", params(), [this](const JSONValue& r) { printRows(globals, r); });
}

JSONValue PaneSplit::params() const {
    // A braced list of pairs that start with a string becomes a JSON object, not an array.
    JSONValue p = {{"dir", dir}};
    put(p, "kind", kind);
    put(p, "url", url);
    put(p, "file", file);
    if (privateProfile) p["private"] = true;
    put(p, "profile_id", profileID);
    put(p, "agent", agent);
    put(p, "name", agentName);
    if (focus) p["focus"] = true;
    if (const char* v = std::getenv("ORVANE_PANE_ID")) p["paneId"] = std::string(v);
    return p;
}

std::string PaneSplit::sentence() const {
    // Only "h" reads as below; any other direction, the default "v" included, reads as beside.
    std::string side = dir == "h" ? "below" : "beside";
    // The agent "shell" is worded like a plain pane, although params still sends it. With dir "h",
    // agent "x" and name "y" the result is "x started in a new pane below this one, named y".
    if (agent && *agent != "shell") {
        std::string s = *agent + " started in a new pane " + side + " this one";
        if (agentName) s += ", named " + *agentName;
        return s;
    }
    // An unset kind is unequal to both values, so it falls through to plain "Pane".
    std::string subject = kind == std::optional<std::string>("web")      ? "Web pane"
                          : kind == std::optional<std::string>("canvas") ? "Canvas pane"
                                                                         : "Pane";
    return subject + " opened " + side + " this one";
}

CommandResult PaneSplit::run() const { return sayAfter(globals, "pane.split", params(), sentence()); }

CommandResult PaneClose::run() const {
    // Starting from an explicit object makes a request without options carry {} and not null.
    JSONValue p = JSONValue::object();
    put(p, "id", id);
    if (force) p["force"] = true;
    return sayAfter(globals, "pane.close", withCaller(std::move(p)), "Pane closed");
}

CommandResult PaneFocus::run() const {
    // Equal flags mean that both or neither were given, and both cases are refused before a
    // request goes out. Past this line exactly one is set, which the dereferences below rely on.
    if (index.has_value() == paneID.has_value()) return validationFailure("Give a pane index or --pane-id, not both.");
    JSONValue p = paneID ? JSONValue{{"pane_id", *paneID}} : JSONValue{{"index", *index}};
    return sayAfter(globals, "pane.focus", withCaller(std::move(p)),
                    "Focused pane " + (paneID ? *paneID : std::to_string(*index)));
}

CommandResult PaneSimple::zoom() const {
    return sayAfter(globals, "pane.zoom", callerPaneParams(), "Pane zoom toggled");
}

CommandResult PaneLayout::run() const {
    return sayAfter(globals, "pane.layout", withCaller({{"preset", preset}}), "Layout set to: " + preset);
}

CommandResult PaneResize::run() const {
    return sayAfter(globals, "pane.resize", withCaller({{"dir", dir}, {"delta", delta}}),
                    "Pane resized " + dir + " by " + std::to_string(delta));
}

CommandResult PaneSwap::run() const {
    return sayAfter(globals, "pane.swap", withCaller({{"id", id}}), "Pane swapped");
}

CommandResult PaneRotate::run() const {
    JSONValue p = JSONValue::object();
    if (reverse) p["reverse"] = true;
    return sayAfter(globals, "pane.rotate", withCaller(std::move(p)),
                    std::string("Panes rotated") + (reverse ? " (reverse)" : ""));
}

CommandResult PaneSimple::breakOut() const {
    return sayAfter(globals, "pane.break", callerPaneParams(), "Pane broken out to new tab");
}

CommandResult PaneDetach::run() const {
    JSONValue p = JSONValue::object();
    // Presence is tested, not the value, so an index of 0 is sent too.
    if (index) p["index"] = *index;
    return sayAfter(globals, "pane.detach", withCaller(std::move(p)),
                    "Pane moved to its own window (close it to bring it back)");
}

std::string PaneSimple::recallSentence(const JSONValue& r) {
    auto it = r.is_object() ? r.find("recalled") : r.end();
    // The object test comes first so that the iterator is not read for other replies. A missing,
    // fractional or textual count gives the general sentence.
    if (!r.is_object() || it == r.end() || !it->is_number_integer()) return "Panes brought back";
    auto n = it->get<long long>();
    if (n == 0) return "No detached panes";
    // A count of 1 gives "Brought back 1 pane", 3 gives "Brought back 3 panes".
    return "Brought back " + std::to_string(n) + " pane" + (n == 1 ? "" : "s");
}

CommandResult PaneSimple::recall() const {
    return callAndPrint(globals, "pane.recall", callerPaneParams(),
                        [](const JSONValue& r) { printLine(recallSentence(r)); });
}

std::string WindowCommand::infoLines(const JSONValue& r) {
    std::string out;
    if (!r.is_object()) return out;
    // The JSON object keeps its keys in code-point order.
    for (auto it = r.begin(); it != r.end(); ++it) {
        std::string value;
        // Integers are tested before numbers in general, because is_number is true for them as
        // well and a double would lose digits beyond 2^53.
        if (it->is_boolean())
            value = it->get<bool>() ? "true" : "false";
        else if (it->is_number_integer())
            value = std::to_string(it->get<long long>());
        else if (it->is_number()) {
            double d = it->get<double>();
            // A whole double prints without a fraction, 800.0 as 800, while 0.5 stays 0.5. The
            // bound keeps the cast within long long; 1e15 itself goes to numberText and prints as
            // 1e+15.
            value = d == std::floor(d) && std::abs(d) < 1e15 ? std::to_string(static_cast<long long>(d))
                                                             : numberText(d);
        } else if (it->is_string())
            value = OutputFormatter::printable(it->get<std::string>());
        else
            value = OutputFormatter::json(*it);
        out += it.key() + ": " + value + "\n";
    }
    return out;
}

// The window commands let the application choose the window: no "--window" goes out.
CommandResult WindowCommand::info() const {
    return callAndPrint(
        globals, "window.info", JSONValue::object(),
        [](const JSONValue& r) {
            auto lines = infoLines(r);
            // The lines carry their own newlines, and an empty text writes nothing where printLine
            // would leave a blank line.
            std::fwrite(lines.data(), 1, lines.size(), stdout);
        },
        IPCClient::kReplyTimeLimit, false);
}

CommandResult WindowCommand::sidebar() const {
    return sayAfter(globals, "window.sidebar", {{"action", action}}, "Sidebar: " + action, false);
}

CommandResult WindowCommand::focus() const {
    return sayAfter(globals, "window.focus", JSONValue::object(), "Window focused", false);
}

CommandResult WorkspaceCommand::list() const {
    return callAndPrint(globals, "workspace.list", JSONValue::object(),
                        [this](const JSONValue& r) { printRows(globals, r); });
}

CommandResult WorkspaceCommand::activate() const {
    // Activate, save and delete identify the workspace by name alone and send no calling pane.
    return sayAfter(globals, "workspace.activate", {{"name", name}}, "Activated workspace: " + name);
}

CommandResult WorkspaceCommand::save() const {
    return sayAfter(globals, "workspace.save", {{"name", name}}, "Workspace saved: " + name);
}

CommandResult WorkspaceCommand::remove() const {
    return sayAfter(globals, "workspace.delete", {{"name", name}}, "Workspace deleted: " + name);
}

} // namespace orvane
