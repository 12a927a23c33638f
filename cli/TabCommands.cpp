/*
 * Turns parsed tab options into "tab.*" requests and their answers into terminal text. Conflicting
 * options are rejected before a client is involved, then the parameters are built with unset
 * options left out, and the answer is formatted after the call. Commands that only need a printer
 * for the answer go through callAndPrint, while activate, rename and hibernate use withClient
 * directly because they choose their own output or exit code. Names, paths and URLs formatted here
 * pass through OutputFormatter::printable before they reach the terminal.
 */
#include "TabCommands.h"

#include "OutputFormatter.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>

namespace orvane {

namespace {

// Reads a string member without throwing: a non-object, a missing key and a value of another type
// all give nullopt. Callers then pick a fallback with value_or, so an incomplete answer still
// prints something.
std::optional<std::string> text(const JSONValue& v, const char* key) {
    if (!v.is_object()) return std::nullopt;
    auto it = v.find(key);
    if (it == v.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// "~" expanded, then made absolute against the current folder without touching the disk.
std::string absolute(const std::string& path) {
    // Only "~" alone or "~/" at the start is expanded; a form such as "~bob/x" is treated as a
    // relative name.
    std::string expanded = path;
    if (path == "~" || path.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        expanded = std::string(home ? home : "") + path.substr(1);
    }
    std::filesystem::path p = expanded;
    // An absolute path goes back as typed, with any ".." still in it; only relative ones are
    // normalized.
    if (p.is_absolute()) return expanded;
    auto out = (std::filesystem::current_path() / p).lexically_normal().string();
    // Normalizing "." in /home/u gives "/home/u/", so the slash is cut to leave "/home/u". The
    // size check keeps the root folder "/" from becoming an empty string.
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// An unset option adds no key at all, which differs from sending an empty string: an option set to
// "" is still sent.
void put(JSONValue& p, const char* key, const std::optional<std::string>& v) {
    if (v) p[key] = *v;
}

} // namespace

// Paths are resolved here, against the folder the command was started in, so "src" run from
// /home/u/app is sent as /home/u/app/src. The rules about combining ssh with kind and path are
// checked in create(), not here.
JSONValue TabCommand::newParams() const {
    JSONValue p = JSONValue::object();
    put(p, "kind", kind);
    if (path) p["path"] = absolute(*path);
    put(p, "url", url);
    if (file) p["file"] = absolute(*file);
    put(p, "ssh", ssh);
    return p;
}

// One optional sign followed by digits counts as a number: "3" gives index 3, "-1" gives index -1
// and "+2" gives index 2. "3a", "+" and "+-5" are sent as ids.
JSONValue TabCommand::activateParams(const std::string& target) {
    std::string_view digits = target;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    bool whole = !digits.empty() && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
    long long n = 0;
    if (whole) {
        // std::from_chars accepts a leading minus but not a plus, so the plus is dropped first.
        // Reading front() is fine because whole implies a non-empty target.
        std::string_view number = target.front() == '+' ? std::string_view(target).substr(1) : target;
        auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
        // A digit string too large for long long reports an error here and is sent as an id
        // instead of a wrong index.
        whole = ec == std::errc() && end == number.data() + number.size();
    }
    if (whole) return {{"index", n}};
    return {{"id", target}};
}

// Builds text that already carries its line ends, for example "[2] terminal: api" with the path
// indented below it. A null answer means that no tab is active, while any other non-object gives
// no text.
std::string TabCommand::activeLines(const JSONValue& r) {
    if (r.is_null()) return "No active tab\n";
    if (!r.is_object()) return "";
    long long index = 0;
    if (auto it = r.find("index"); it != r.end() && it->is_number_integer()) index = it->get<long long>();
    std::string out = "[" + std::to_string(index) + "] " + text(r, "type").value_or("unknown") + ": " +
                      OutputFormatter::printable(text(r, "name").value_or("unknown")) + "\n";
    // The path takes precedence, and the url is consulted only when there is no path string.
    auto where = text(r, "path");
    if (!where) where = text(r, "url");
    if (where && !where->empty()) out += "    " + OutputFormatter::printable(*where) + "\n";
    return out;
}

// The flag is only ever raised here, so the caller must start it at false. A freeze entry named
// "api" with state "live" and error "Still busy." prints "Could not freeze: api (Still busy)".
std::string TabCommand::hibernationLines(const std::string& method, const JSONValue& r, bool& failed) {
    std::string out;
    auto tabs = r.is_object() ? r.find("tabs") : r.end();
    if (!r.is_object() || tabs == r.end() || !tabs->is_array()) return out;
    for (auto& e : *tabs) {
        auto name = OutputFormatter::printable(text(e, "name").value_or("tab"));
        // Tested by the presence of the key, so an error that is not a string also counts. This
        // comes before the skipped branch, so a skipped entry that has an error still raises the
        // flag.
        bool hasError = e.is_object() && e.contains("error");
        if (hasError) failed = true;
        if (auto skipped = text(e, "skipped")) {
            out += "Skipped: " + OutputFormatter::printable(*skipped) + "\n";
            continue;
        }
        // Without a state the entry counts as live, which reads as a failed freeze or pause but as
        // a successful wake.
        auto state = text(e, "state").value_or("live");
        std::string error;
        if (auto why = text(e, "error")) {
            // The final full stop goes because the text is placed inside brackets.
            if (!why->empty() && why->back() == '.') why->pop_back();
            error = " (" + OutputFormatter::printable(*why) + ")";
        }
        if (method == "tab.freeze")
            out += state == "frozen" ? "Frozen: " + name : "Could not freeze: " + name + error;
        else if (method == "tab.pause")
            out += state == "paused" ? "Paused: " + name : "Could not pause: " + name + error;
        else if (e.is_object() && e.contains("note"))
            out += "Already awake: " + name;
        else if (hasError || state != "live")
            out += "Could not wake: " + name + error;
        else
            out += "Woken: " + name;
        out += "\n";
    }
    return out;
}

CommandResult TabCommand::list() const {
    JSONValue p = JSONValue::object();
    put(p, "type", type);
    return callAndPrint(globals, "tab.list", p, [this](const JSONValue& r) {
        if (!r.is_array()) return;
        std::string out = globals.plain ? OutputFormatter::tabTSV(r) : OutputFormatter::tabTable(r, true);
        // The formatter may end its text with a newline, and printLine ends the line itself, so
        // one is removed to avoid a blank line at the end.
        if (!out.empty() && out.back() == '\n') out.pop_back();
        printLine(out);
    });
}

CommandResult TabCommand::active() const {
    return callAndPrint(globals, "tab.active", JSONValue::object(), [](const JSONValue& r) {
        auto lines = activeLines(r);
        // Written without printLine because activeLines ends its own lines and may return nothing
        // at all.
        std::fwrite(lines.data(), 1, lines.size(), stdout);
    });
}

CommandResult TabCommand::create() const {
    // An unset kind differs from "terminal" too, so --ssh needs the kind spelled out.
    if (ssh && kind != std::optional<std::string>("terminal")) return validationFailure("--ssh needs --kind terminal");
    if (ssh && path) return validationFailure("A terminal takes either --ssh or --path, not both");
    return callAndPrint(globals, "tab.new", newParams(), [](const JSONValue& r) {
        if (!r.is_object()) return;
        printLine("Created " + text(r, "type").value_or("") + " tab: " +
                  OutputFormatter::printable(text(r, "name").value_or("new tab")));
    });
}

CommandResult TabCommand::close() const {
    // Without an id the request is an empty object, so nothing on this side decides which tab is
    // closed.
    JSONValue p = JSONValue::object();
    put(p, "id", id);
    return callAndPrint(globals, "tab.close", p, [](const JSONValue&) { printLine("Tab closed"); });
}

// activate and rename print a fixed answer, not the application's.
CommandResult TabCommand::activate() const {
    return withClient(globals, true, [&](IPCClient& client) -> CommandResult {
        auto r = client.call("tab.activate", activateParams(target));
        if (!r) return runFailure(r.error());
        printLine(globals.json ? OutputFormatter::json(JSONValue{{"ok", true}}) : "Tab activated");
        return 0;
    });
}

CommandResult TabCommand::rename() const {
    JSONValue p = {{"name", name}};
    put(p, "id", id);
    return withClient(globals, true, [&](IPCClient& client) -> CommandResult {
        auto r = client.call("tab.rename", p);
        if (!r) return runFailure(r.error());
        printLine(globals.json ? OutputFormatter::json(JSONValue{{"ok", true}})
                               : "Tab renamed to: " + OutputFormatter::printable(name));
        return 0;
    });
}

CommandResult TabCommand::recent() const {
    return callAndPrint(globals, "tab.recent", JSONValue::object(), [](const JSONValue& r) {
        if (!r.is_array()) return;
        // An empty list gets its own message; entries that are not strings are passed over
        // silently.
        if (r.empty()) return printLine("No recent projects");
        for (auto& p : r)
            if (p.is_string()) printLine(OutputFormatter::printable(p.get<std::string>()));
    });
}

// Serves both directions with the same parameters; only the method name and the printed word
// change. An id and an index are both sent if both are set.
CommandResult TabCommand::pin(bool pinned) const {
    JSONValue p = JSONValue::object();
    put(p, "id", id);
    if (index) p["index"] = *index;
    return callAndPrint(globals, pinned ? "tab.pin" : "tab.unpin", p, [pinned](const JSONValue& r) {
        printLine(std::string(pinned ? "Pinned: " : "Unpinned: ") +
                  OutputFormatter::printable(text(r, "name").value_or("tab")));
    });
}

CommandResult TabCommand::hibernate(const std::string& method) const {
    if (id && group) return validationFailure("Pass either --id or --group, not both");
    JSONValue p = JSONValue::object();
    put(p, "id", id);
    put(p, "group", group);
    if (force) p["force"] = true;
    return withClient(globals, true, [&](IPCClient& client) -> CommandResult {
        auto r = client.call(method, p);
        if (!r) return runFailure(r.error());
        bool failed = false;
        // Run even for JSON output, where the text is discarded, because this call is also what
        // sets failed.
        auto lines = hibernationLines(method, *r, failed);
        if (globals.json)
            printLine(OutputFormatter::json(*r));
        else
            std::fwrite(lines.data(), 1, lines.size(), stdout);
        // The request itself can succeed while single tabs fail, so the exit code is 1 as soon as
        // one entry has an error.
        return failed ? 1 : 0;
    });
}

} // namespace orvane
