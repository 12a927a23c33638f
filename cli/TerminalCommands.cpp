/*
 * Builds the parameters of each "terminal.*" request from a filled option record, sends it through
 * callAndPrint and turns the answer into text. Optional values are left out of the request when
 * unset, and boolean switches are sent only when they change the default. Some commands also name
 * the pane they were started from, taken from the environment, so the target pane and the sending
 * pane are separate keys. Request keys mix spellings such as pane_id and fromPaneId, and they must
 * be kept letter for letter.
 */
#include "TerminalCommands.h"

#include "OutputFormatter.h"

#include <cstdio>
#include <cstdlib>

namespace orvane {

namespace {

void put(JSONValue& p, const char* key, const std::optional<std::string>& v) {
    if (v) p[key] = *v;
}

// Gives the pane this process runs in, or nullopt outside one. A variable that is set but empty
// counts as set and gives an empty string.
std::optional<std::string> ownPane() {
    if (const char* v = std::getenv("ORVANE_PANE_ID")) return std::string(v);
    return std::nullopt;
}

// Gives nullopt for a non-object, a missing key or a non-string value, so printers can use a
// fallback instead of handling exceptions.
std::optional<std::string> stringMember(const JSONValue& v, const char* key) {
    if (!v.is_object()) return std::nullopt;
    auto it = v.find(key);
    if (it == v.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

} // namespace

JSONValue TerminalRead::params() const {
    JSONValue p = {{"source", source}};
    put(p, "pane_id", paneId);
    if (lines) p["lines"] = *lines;
    if (maxBytes) p["max_bytes"] = *maxBytes;
    if (keepAnsi) p["keep_ansi"] = true;
    put(p, "occupancy", occupancy);
    return p;
}

CommandResult TerminalRead::run() const {
    return callAndPrint(globals, "terminal.read", params(), [](const JSONValue& r) {
        if (!r.is_object()) return;
        // An answer without text still prints an empty line, while a non-object prints nothing.
        printLine(stringMember(r, "text").value_or(""));
    });
}

JSONValue TerminalReport::params() const {
    JSONValue p = {{"summary", summary}, {"status", status}};
    put(p, "pane_id", paneId);
    put(p, "details", details);
    // An empty list is left out altogether, so the request does not carry an empty array for an
    // option that was not given.
    auto list = [&](const char* key, const std::vector<std::string>& items) {
        if (!items.empty()) p[key] = items;
    };
    list("changed_paths", changedPaths);
    list("next_steps", nextSteps);
    list("blockers", blockers);
    list("questions", questions);
    put(p, "result", result);
    // The same key is read back from the answer in run(), where it holds the place of the filed
    // result.
    put(p, "resultPath", resultFile);
    return p;
}

CommandResult TerminalReport::run() const {
    return callAndPrint(globals, "terminal.report", params(), [](const JSONValue& r) {
        auto path = stringMember(r, "resultPath");
        printLine(path ? "Reported, result at " + *path : "Reported");
    });
}

JSONValue TerminalWait::params() const {
    JSONValue p = {{"for", condition}, {"timeout", timeout}};
    put(p, "pane_id", paneId);
    put(p, "text", text);
    put(p, "occupancy", occupancy);
    return p;
}

CommandResult TerminalWait::run() const {
    return callAndPrint(
        globals, "terminal.wait", params(),
        [](const JSONValue& r) {
            if (!r.is_object()) return;
            // The contains test must come first, since indexing a const JSON object with a missing
            // key is undefined. A missing or non-integer value counts as 0.
            auto ms = r.contains("waited_ms") && r["waited_ms"].is_number_integer() ? r["waited_ms"].get<long long>()
                                                                                    : 0;
            char seconds[32];
            // 2340 milliseconds become "2.3", so an outcome of "idle" prints "idle after 2.3s".
            // The buffer holds even the largest long long with one decimal.
            std::snprintf(seconds, sizeof seconds, "%.1f", double(ms) / 1000.0);
            printLine(stringMember(r, "outcome").value_or("?") + " after " + seconds + "s");
        },
        std::nullopt);
}

JSONValue TerminalSend::params() const {
    JSONValue p = {{"text", text}};
    put(p, "pane_id", paneId);
    put(p, "occupancy", occupancy);
    // The switch is negative but the key is positive, so --no-submit becomes submit: false.
    if (noSubmit) p["submit"] = false;
    if (typed) p["typed"] = true;
    if (toShell) p["toShell"] = true;
    // An explicit --from-pane-id wins over the environment; with neither, the key is absent.
    put(p, "fromPaneId", fromPaneId ? fromPaneId : ownPane());
    return p;
}

CommandResult TerminalSend::run() const {
    return callAndPrint(globals, "terminal.send", params(), [](const JSONValue&) { printLine("Sent"); });
}

JSONValue TerminalSendKeys::params() const {
    JSONValue p = {{"keys", keys}};
    put(p, "pane_id", paneId);
    put(p, "occupancy", occupancy);
    // This record has no field for the sender, so the environment is the only source.
    put(p, "fromPaneId", ownPane());
    return p;
}

CommandResult TerminalSendKeys::run() const {
    return callAndPrint(globals, "terminal.sendKeys", params(), [](const JSONValue&) { printLine("Keys sent"); });
}

CommandResult TerminalCd::run() const {
    JSONValue p = {{"path", path}};
    put(p, "pane_id", paneId);
    // The line says the command was typed, not that the shell moved.
    return callAndPrint(globals, "terminal.cd", p,
                        [this](const JSONValue&) { printLine("Changed directory to: " + path); });
}

CommandResult TerminalClear::run() const {
    JSONValue p = JSONValue::object();
    put(p, "pane_id", paneId);
    put(p, "fromPaneId", ownPane());
    return callAndPrint(globals, "terminal.clear", p, [](const JSONValue&) { printLine("Terminal cleared"); });
}

JSONValue TerminalPrompt::params() const {
    // These three keys are sent on each prompt, with "reply" as the wait condition unless another
    // was given.
    JSONValue p = {{"pane_id", paneId}, {"text", text}, {"for", waitFor}};
    if (timeout) p["timeout"] = *timeout;
    if (startTimeout) p["startTimeout"] = *startTimeout;
    put(p, "occupancy", occupancy);
    if (noAnnounce) p["announce"] = false;
    put(p, "fromPaneId", ownPane());
    return p;
}

CommandResult TerminalPrompt::run() const {
    return callAndPrint(
        globals, "terminal.prompt", params(),
        [](const JSONValue& r) {
            if (!r.is_object()) return;
            // The other agent's text goes to stdout and the status line to stderr, so piping the
            // command passes on only the text.
            if (auto t = stringMember(r, "text"); t && !t->empty()) printLine(*t);
            std::string status = "[" + stringMember(r, "outcome").value_or("?") + "] ";
            if (auto e = stringMember(r, "startEvidence")) status += "started: " + *e;
            std::fprintf(stderr, "%s\n", status.c_str());
        },
        std::nullopt);
}

CommandResult TerminalCwd::run() const {
    JSONValue p = JSONValue::object();
    put(p, "pane_id", paneId);
    return callAndPrint(globals, "terminal.cwd", p, [](const JSONValue& r) {
        if (r.is_string()) printLine(r.get<std::string>());
    });
}

// With name "zsh" and pid 42 the result is "name: zsh" and then "pid: 42".
std::string TerminalInfo::plainLines(const JSONValue& r) {
    std::string out;
    if (!r.is_object()) return out;
    // The JSON object keeps its keys in plain string order.
    for (auto it = r.begin(); it != r.end(); ++it) {
        std::string value;
        if (it->is_number_integer())
            value = std::to_string(it->get<long long>());
        else if (it->is_string())
            value = it->get<std::string>();
        else
            value = it->dump(2);
        out += it.key() + ": " + value + "\n";
    }
    return out;
}

CommandResult TerminalInfo::run() const {
    JSONValue p = JSONValue::object();
    put(p, "pane_id", paneId);
    return callAndPrint(globals, "terminal.info", p, [](const JSONValue& r) {
        auto lines = plainLines(r);
        std::fwrite(lines.data(), 1, lines.size(), stdout);
    });
}

JSONValue TerminalName::params() const {
    // The name key is sent even when no name was given, as an empty string, which is how a release
    // is asked for.
    JSONValue p = {{"name", name.value_or("")}};
    put(p, "pane_id", paneId ? paneId : ownPane());
    put(p, "occupancy", occupancy);
    return p;
}

CommandResult TerminalName::run() const {
    return callAndPrint(globals, "terminal.name", params(), [](const JSONValue& r) {
        // The wording follows the answer, not the option: without a name string in it, the name is
        // reported as released.
        auto n = stringMember(r, "name");
        printLine(n ? "Named " + *n : "Name released");
    });
}

} // namespace orvane
