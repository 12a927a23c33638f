/*
 * Turns editor and multiplexer commands into single requests and their results into terminal text.
 * A command builds its parameters, then hands them to callAndPrint with the method name and a
 * function that prints the result. The static line builders do the formatting without any
 * connection: they take a JSON result and return finished text, newlines included. Changing Claude
 * Code's hooks is the one path that may first stop to ask the user.
 */
#include "EditorCommands.h"

#include "OutputFormatter.h"

#include <iostream>
#include <unistd.h>

namespace orvane {

namespace {

// A missing key and a value of another type both give no text, so callers choose a fallback with
// value_or and need no type checks.
std::optional<std::string> text(const JSONValue& v, const char* key) {
    auto it = v.find(key);
    if (it == v.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}
// An absent option leaves its key out altogether instead of sending null.
void put(JSONValue& p, const char* key, const std::optional<std::string>& v) {
    if (v) p[key] = *v;
}
void write(const std::string& s) { std::fwrite(s.data(), 1, s.size(), stdout); }

// The object elements of a listing, in order.
std::vector<JSONValue> rows(const JSONValue& r) {
    // A result that is not an array ends up as an empty list, so the callers print the same "No
    // ..." sentence for it as for an empty listing.
    std::vector<JSONValue> out;
    if (r.is_array())
        for (auto& e : r)
            if (e.is_object()) out.push_back(e);
    return out;
}

} // namespace

std::string EditorCommand::statusLines(const JSONValue& r) {
    if (!r.is_object()) return "";
    // With no file open the line reads "File: (none)". The status line is added for a boolean true
    // alone; a missing or differently typed "dirty" adds nothing.
    std::string out = "File: " + OutputFormatter::printable(text(r, "file").value_or("(none)")) + "\n";
    if (auto d = r.find("dirty"); d != r.end() && d->is_boolean() && d->get<bool>())
        out += "Status: modified (unsaved)\n";
    return out;
}

CommandResult EditorCommand::open() const {
    JSONValue p = {{"path", path}};
    put(p, "mode", openMode);
    return callAndPrint(globals, "editor.open", p, [this](const JSONValue&) { printLine("Opened: " + path); });
}

CommandResult EditorCommand::status() const {
    return callAndPrint(globals, "editor.status", JSONValue::object(),
                        [](const JSONValue& r) { write(statusLines(r)); });
}

CommandResult EditorCommand::setMode() const {
    return callAndPrint(globals, "editor.mode", {{"mode", mode}}, [this](const JSONValue&) { printLine("Mode set: " + mode); });
}

CommandResult EditorCommand::save() const {
    return callAndPrint(globals, "editor.save", JSONValue::object(), [](const JSONValue&) { printLine("Save requested"); });
}

// Example: name "work", default and running, with open_panes 2, gives "work (default)", a tab,
// then "running  2 panes open in Orvane".
std::string MulvoCommand::sessionLines(const JSONValue& r) {
    auto list = rows(r);
    if (list.empty()) return "No mulvo sessions.\n";
    std::string out;
    for (auto& s : list) {
        std::string line = text(s, "name").value_or("");
        if (s.value("default", false) == true) line += " (default)";
        line += s.value("running", false) == true ? "\trunning" : "\tstopped";
        // A count that is missing, zero or not an integer adds nothing; 1 drops the plural "s".
        if (auto n = s.find("open_panes"); n != s.end() && n->is_number_integer() && n->get<long long>() > 0) {
            auto count = n->get<long long>();
            line += "  " + std::to_string(count) + " pane" + (count == 1 ? "" : "s") + " open in Orvane";
        }
        out += OutputFormatter::printable(line) + "\n";
    }
    return out;
}

std::string MulvoCommand::paneLines(const JSONValue& r) {
    auto list = rows(r);
    if (list.empty()) return "No mulvo panes open in Orvane.\n";
    std::string out;
    for (auto& p : list) {
        std::string line = text(p, "tab_name").value_or("") + "\t";
        // A missing provider compares unequal here, so such a pane takes the session branch below.
        if (text(p, "provider") == std::optional<std::string>("mulvo-core")) {
            line += "mulvo-core " + text(p, "terminal_id").value_or("starting") + "  ";
            // The agent's name is preferred, then the program's, then nothing. With terminal "t1",
            // agent "claude" and state "idle" the text after the tab is "mulvo-core t1  claude:
            // idle".
            line += text(p, "agent").value_or(text(p, "program").value_or(""));
            if (p.contains("agent")) line += ": " + text(p, "agent_state").value_or("");
        } else {
            line += text(p, "session").value_or("");
            if (auto host = text(p, "host")) line += " on " + *host;
            // Without a pane id, a "terminal_id" shows that one pane is meant; without that too,
            // the entry stands for the whole session.
            line += " " + text(p, "mulvo_pane").value_or(p.contains("terminal_id") ? "pane" : "whole session");
            if (auto agent = text(p, "agent")) line += "  " + *agent + ": " + text(p, "agent_state").value_or("");
        }
        // Marked only on an explicit false: a pane that says nothing about "attached" gets no
        // note.
        if (auto a = p.find("attached"); a != p.end() && a->is_boolean() && !a->get<bool>()) line += "  (detached)";
        out += OutputFormatter::printable(line) + "\n";
    }
    return out;
}

CommandResult MulvoCommand::sessions() const {
    JSONValue p = JSONValue::object();
    put(p, "host", host);
    return callAndPrint(globals, "mulvo.sessions", p, [](const JSONValue& r) { write(sessionLines(r)); });
}

CommandResult MulvoCommand::open() const {
    // "space" is sent even when false, unlike the optional parameters below, which are left out
    // when unset.
    JSONValue p = {{"session", name}, {"space", space}};
    put(p, "pane", pane);
    put(p, "workspace", workspace);
    put(p, "host", host);
    return callAndPrint(globals, "mulvo.open", globals.injectingWindowID(std::move(p)), [this](const JSONValue& r) {
        if (!r.is_object()) return;
        printLine("Opening " + OutputFormatter::printable(text(r, "opened").value_or("session")) + " of " + name +
                  " in Orvane");
    });
}

CommandResult MulvoCommand::panes() const {
    JSONValue p = JSONValue::object();
    put(p, "session", session);
    put(p, "provider", provider);
    return callAndPrint(globals, "mulvo.panes", p, [](const JSONValue& r) { write(paneLines(r)); });
}

CommandResult MulvoCommand::claudeHooks() const {
    // Checked before anything is asked or sent, so a mistyped action never reaches the prompt or
    // the workspace.
    if (action != "status" && action != "add" && action != "remove") return validationFailure("Use status, add or remove.");
    if (action != "status" && !yes) {
        // Without a terminal on standard input nobody can answer, so the change is refused with
        // exit code 1 and piped data is not read as consent.
        if (!::isatty(STDIN_FILENO)) {
            printLine("Refusing to change Claude Code's settings non-interactively. Re-run with --yes.");
            return 1;
        }
        write(action == "add" ? "Add Orvane's hooks to Claude Code's settings (~/.claude/settings.json)? [y/N] "
                              : "Remove Orvane's hooks from Claude Code's settings? [y/N] ");
        // The prompt has no newline, so it could stay in the buffer while getline waits.
        std::fflush(stdout);
        std::string answer;
        // At end of input the answer stays empty, which counts as a no.
        std::getline(std::cin, answer);
        auto a = answer.find_first_not_of(" \t");
        // Trims blanks at both ends: in " Yes " the first letter is at 1 and the last at 3, so 3 -
        // 1 + 1 = 3 characters are kept. Lowercasing then gives "yes".
        answer = a == std::string::npos ? "" : answer.substr(a, answer.find_last_not_of(" \t") - a + 1);
        for (auto& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Declining is a normal outcome and returns 0, unlike the refusal above.
        if (answer != "y" && answer != "yes") {
            printLine("Nothing changed.");
            return 0;
        }
    }
    return callAndPrint(globals, "mulvo.claude_hooks", {{"action", action}}, [](const JSONValue& r) {
        if (!r.is_object()) return;
        bool installed = r.value("installed", false) == true;
        printLine(installed ? "Installed in " + text(r, "settings").value_or("Claude Code's settings") : "Not installed");
    });
}

} // namespace orvane
