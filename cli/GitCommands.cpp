/*
 * Sends git requests to the workspace and lays out the results as text. The command methods
 * collect parameters and pass them to callAndPrint together with a printing function; the static
 * builders turn a JSON result into lines and need no connection. Results of an unexpected shape
 * mostly give no text instead of an error, and text from the workspace goes through
 * OutputFormatter before it is printed.
 */
#include "GitCommands.h"

#include "OutputFormatter.h"

namespace orvane {

namespace {

// Missing and non-text values both become an empty string, so a line keeps its layout when a field
// is absent.
std::string field(const JSONValue& v, const char* key) {
    auto it = v.find(key);
    return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Leaves the key out when there is no value, so the request carries no null for an unset option.
void put(JSONValue& p, const char* key, const std::optional<std::string>& v) {
    if (v) p[key] = *v;
}

void write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

} // namespace

std::string GitCommand::statusLines(const JSONValue& r) {
    if (r.is_string()) return OutputFormatter::printable(r.get<std::string>()) + "\n";
    if (!r.is_object()) return "";
    std::string out;
    // The JSON object keeps its keys in plain string order.
    for (auto it = r.begin(); it != r.end(); ++it) {
        if (it->is_string()) {
            out += it.key() + ": " + OutputFormatter::printable(it->get<std::string>()) + "\n";
        } else if (it->is_array()) {
            // An empty list prints no heading either.
            if (it->empty()) continue;
            out += it.key() + ":\n";
            for (auto& e : *it)
                if (e.is_string()) out += "  " + OutputFormatter::printable(e.get<std::string>()) + "\n";
        } else {
            // Numbers, booleans, null and nested objects are shown as JSON, for example "ahead:
            // 2".
            out += it.key() + ": " + OutputFormatter::json(*it) + "\n";
        }
    }
    return out;
}

std::string GitCommand::logLines(const JSONValue& r) {
    if (r.is_string()) return OutputFormatter::printable(r.get<std::string>()) + "\n";
    if (!r.is_array()) return "";
    std::string out;
    for (auto& c : r) {
        if (!c.is_object()) continue;
        // Shortens the hash to seven characters; a shorter one is kept whole. Result: "a1b2c3d Fix
        // tabs (dev, today)".
        out += OutputFormatter::printable(field(c, "hash").substr(0, 7) + " " + field(c, "message") + " (" +
                                          field(c, "author") + ", " + field(c, "date") + ")") +
               "\n";
    }
    return out;
}

std::string GitCommand::worktreeLines(const JSONValue& r) {
    // The contains() test must precede the lookup: r is const, and indexing a const object with a
    // missing key is undefined.
    if (!r.is_object() || !r.contains("worktrees") || !r["worktrees"].is_array()) return "";
    std::string out;
    for (auto& w : r["worktrees"]) {
        if (!w.is_object()) continue;
        std::string branch = field(w, "branch");
        std::vector<std::string> notes;
        if (w.value("main", false) == true) notes.push_back("main");
        auto c = w.find("changes");
        // A missing or non-integer count is treated like zero and gives the note "clean".
        if (c != w.end() && c->is_number_integer() && c->get<long long>() != 0)
            notes.push_back(std::to_string(c->get<long long>()) + " changed");
        else
            notes.push_back("clean");
        if (auto o = w.find("occupants"); o != w.end() && o->is_array() && !o->empty()) {
            std::string who;
            for (auto& name : *o)
                if (name.is_string()) who += (who.empty() ? "" : ", ") + name.get<std::string>();
            notes.push_back(who);
        }
        std::string joined;
        // Puts a middle dot, written as its two UTF-8 bytes, between notes but not before the
        // first. A main worktree with 3 changes, occupied by "a" and "b", reads "main · 3 changed
        // · a, b".
        for (std::size_t i = 0; i < notes.size(); ++i) joined += (i ? " \xc2\xb7 " : "") + notes[i];
        // An empty branch name is shown as "(detached)". Tabs separate branch, path and notes.
        out += OutputFormatter::printable((branch.empty() ? "(detached)" : branch) + "\t" + field(w, "path") + "\t" +
                                          joined) +
               "\n";
    }
    return out;
}

CommandResult GitCommand::status() const {
    return callAndPrint(globals, "git.status", JSONValue::object(), [](const JSONValue& r) { write(statusLines(r)); });
}

CommandResult GitCommand::currentBranch() const {
    // A result that is not text prints nothing.
    return callAndPrint(globals, "git.branch", JSONValue::object(), [](const JSONValue& r) {
        if (r.is_string()) printLine(OutputFormatter::printable(r.get<std::string>()));
    });
}

CommandResult GitCommand::log() const {
    return callAndPrint(globals, "git.log", {{"count", count}}, [](const JSONValue& r) { write(logLines(r)); });
}

CommandResult GitCommand::diff() const {
    JSONValue p = JSONValue::object();
    // With no file set, the request goes out with empty parameters.
    put(p, "file", file);
    return callAndPrint(globals, "git.diff", p, [](const JSONValue& r) {
        if (r.is_string()) printLine(OutputFormatter::printable(r.get<std::string>()));
    });
}

CommandResult GitCommand::refresh() const {
    return callAndPrint(globals, "git.refresh", JSONValue::object(),
                        [](const JSONValue&) { printLine("Git status refreshed"); });
}

CommandResult GitCommand::worktrees() const {
    // Passes 130000 ms, that is 130 seconds, as an explicit duration; worktreeAdd() does the same,
    // while the other git commands leave that argument out.
    JSONValue p = JSONValue::object();
    put(p, "path", path);
    return callAndPrint(globals, "git.worktrees", p, [](const JSONValue& r) { write(worktreeLines(r)); },
                        std::chrono::milliseconds(130000));
}

CommandResult GitCommand::worktreeAdd() const {
    // The branch is sent even when empty; the other three appear only when set.
    JSONValue p = {{"branch", branch}};
    put(p, "from", from);
    put(p, "open", open);
    put(p, "path", path);
    return callAndPrint(
        globals, "git.worktree-add", p,
        [](const JSONValue& r) {
            if (!r.is_object()) return;
            std::string line = field(r, "path");
            // With path "/w/x" and opened "x" the line is "/w/x, opened as x"; without a text
            // "opened" it is the path alone.
            if (auto o = r.find("opened"); o != r.end() && o->is_string()) line += ", opened as " + o->get<std::string>();
            printLine(OutputFormatter::printable(line));
        },
        std::chrono::milliseconds(130000));
}

} // namespace orvane
