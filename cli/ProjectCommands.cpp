/*
 * Carries out the project, task, notes, awake, plug-in, device, theme and icon pack commands, each
 * as one request over a client connection. A command turns its options into JSON parameters, and
 * options it cannot use fail there, before anything connects. It then calls request with a
 * callback that prints the raw JSON when globals.json is set and readable lines otherwise. The
 * callback's return value becomes the command's result, so an answered request can still end in a
 * failure or a non-zero value. Replies are read with defaults for missing or mistyped members, and
 * rows of an unexpected shape are skipped.
 */
#include "ProjectCommands.h"

#include "OutputFormatter.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace orvane {

namespace {

// A member of another type counts as missing, so a numeric id yields the fallback where a bare get
// would throw.
std::string text(const JSONValue& o, const char* key, const std::string& fallback) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Only JSON integers count: 3 gives 3, while 3.0, "3" and a missing member give 0.
std::int64_t count(const JSONValue& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// One request: connect, call, print through `show`, close.
template <class Show>
CommandResult request(const GlobalOptions& globals, const std::string& method, JSONValue params, Show&& show,
                      bool actsOnWindow = true) {
    // The lambda captures by reference and moves params into the call, so it has to run before
    // request returns, and no more than once.
    return withClient(globals, actsOnWindow, [&](IPCClient& client) -> CommandResult {
        auto result = callOrFail(client, method, std::move(params));
        // A failed call passes its error on, and show does not run.
        if (!result) return std::unexpected(result.error());
        return show(*result);
    });
}

CommandResult printJSON(const JSONValue& result) {
    printLine(OutputFormatter::json(result));
    return 0;
}

} // namespace

// Makes a path absolute with this process's directory and home before it is sent, since the
// receiver need not share them. From /work, "../a" becomes "/a". An empty path stays empty and
// does not turn into the current directory.
std::string callerPath(const std::string& path) {
    if (path.empty()) return path;
    std::string p = path;
    // Only "~" and "~/..." are expanded, and substr(1) keeps the slash: with HOME=/home/u, "~/a"
    // becomes "/home/u/a". A form such as "~other/a", or any tilde path while HOME is unset, goes
    // out as typed, because the next test leaves a leading tilde alone.
    if (p == "~" || p.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        if (home && *home) p = std::string(home) + p.substr(1);
    }
    if (!p.starts_with("/") && !p.starts_with("~")) {
        // With an error code current_path does not throw; if the directory cannot be read, the
        // path stays relative.
        std::error_code ec;
        auto cwd = std::filesystem::current_path(ec);
        // Normalising works on the text alone, so the path need not exist and symbolic links are
        // not followed. Paths that were already absolute do not come here and keep their "..".
        if (!ec) p = (cwd / p).lexically_normal().string();
    }
    return p;
}

std::expected<JSONValue, CommandFailure> ProjectTarget::params() const {
    JSONValue p = JSONValue::object();
    if (id) p["id"] = *id;
    if (name) p["name"] = *name;
    // An empty object proves that neither id nor name was given. When both were, both are sent.
    if (p.empty()) return std::unexpected(CommandFailure{true, "Name the project, by argument or with --id."});
    return p;
}

CommandResult ProjectList::run() {
    return request(globals, "project.list", JSONValue::object(), [&](const JSONValue& r) -> CommandResult {
        // JSON output comes before the shape checks, so --json shows the reply whatever it holds.
        if (globals.json) return printJSON(r);
        if (!r.is_array()) return 0;
        if (r.empty()) printLine("No projects yet.");
        for (const auto& p : r) {
            if (!p.is_object()) continue;
            // contains has to come first: reading a missing key of a const object with [] is
            // undefined. Only a JSON true matches, not 1 or "true".
            bool remote = p.contains("remote") && p["remote"] == true;
            // Active tasks stand before the total, as in "site (ssh)  2/5 tasks  /srv/site".
            printLine(OutputFormatter::printable(text(p, "name", "?") + (remote ? " (ssh)" : "") + "  " +
                                                 std::to_string(count(p, "active_task_count")) + "/" +
                                                 std::to_string(count(p, "task_count")) + " tasks  " +
                                                 text(p, "path", "")));
        }
        return 0;
    });
}

CommandResult ProjectNew::run() {
    // With ssh the path belongs to the other machine, so it goes out as typed; resolving it here
    // would mix in the local home and directory.
    JSONValue params{{"path", ssh ? path : callerPath(path)}, {"open", open}};
    if (name) params["name"] = *name;
    if (ssh) params["ssh"] = *ssh;
    return request(globals, "project.create", params, [&](const JSONValue& r) -> CommandResult {
        if (globals.json) return printJSON(r);
        if (r.is_object())
            printLine(OutputFormatter::printable("Created " + text(r, "name", "project") + " at " + text(r, "path", "")));
        return 0;
    });
}

CommandResult ProjectTargeted::run(const char* method) {
    auto params = target.params();
    if (!params) return std::unexpected(params.error());
    std::string m = method;
    // Only these two methods carry a path; for the others the field is ignored.
    if (m == "project.path-add" || m == "project.path-remove") (*params)["path"] = callerPath(path);
    return request(globals, m, *params, [&](const JSONValue& r) -> CommandResult {
        // Removal prints a fixed word, or nothing under --json. The remaining methods print only
        // under --json and are silent otherwise.
        if (m == "project.remove") {
            if (!globals.json) printLine("Removed.");
            return 0;
        }
        if (globals.json) return printJSON(r);
        return 0;
    });
}

CommandResult ProjectEdit::run() {
    auto params = target.params();
    if (!params) return std::unexpected(params.error());
    // The new name has a key of its own, so a project named by argument can be renamed.
    if (rename) (*params)["rename"] = *rename;
    // Only the options that were given enter the request. The worktree root is the one path among
    // them and is made absolute like the others.
    if (color) (*params)["color"] = *color;
    if (worktreeRoot) (*params)["worktree_root"] = callerPath(*worktreeRoot);
    if (branchPrefix) (*params)["branch_prefix"] = *branchPrefix;
    if (archiveAfterDays) (*params)["archive_after_days"] = *archiveAfterDays;
    if (setupCommand) (*params)["setup_command"] = *setupCommand;
    return request(globals, "project.update", *params, [&](const JSONValue& r) -> CommandResult {
        if (globals.json) return printJSON(r);
        return 0;
    });
}

std::expected<JSONValue, CommandFailure> TaskTarget::params() const {
    JSONValue p = JSONValue::object();
    if (id) p["id"] = *id;
    if (title) p["title"] = *title;
    // Tested before the project is added, because a project alone does not name a task.
    if (p.empty()) return std::unexpected(CommandFailure{true, "Name the task, by argument or with --id."});
    if (project) p["project"] = *project;
    return p;
}

CommandResult TaskList::run() {
    JSONValue params{{"all", all}};
    if (project) params["project"] = *project;
    return request(globals, "task.list", params, [&](const JSONValue& r) -> CommandResult {
        if (globals.json) return printJSON(r);
        if (!r.is_array()) return 0;
        if (r.empty()) printLine("No tasks.");
        for (const auto& t : r) {
            if (!t.is_object()) continue;
            bool live = t.contains("live") && t["live"] == true;
            // A filled circle marks a live task and a hollow one the rest. A live task "Fix" in
            // project "site" with agent "shell" on branch "main" reads "● Fix  [site] shell
            // main"; without a branch the line ends at the agent.
            std::string line = std::string(live ? "\u25CF" : "\u25CB") + " " + text(t, "title", "?") + "  [" +
                               text(t, "project", "") + "] " + text(t, "agent", "");
            if (t.contains("branch") && t["branch"].is_string()) line += "  " + t["branch"].get<std::string>();
            printLine(OutputFormatter::printable(line));
        }
        return 0;
    });
}

CommandResult TaskNew::run() {
    JSONValue params{{"title", title}, {"project", project}, {"kind", kind}, {"agent", agent}};
    if (branch) params["branch"] = *branch;
    if (base) params["base"] = *base;
    // The worktree is resolved against the caller's directory; branch and base are names and go
    // out unchanged.
    if (worktree) params["worktree"] = callerPath(*worktree);
    return request(globals, "task.create", params, [&](const JSONValue& r) -> CommandResult {
        if (globals.json) return printJSON(r);
        // If the reply holds no title, the requested one is shown.
        if (r.is_object()) printLine(OutputFormatter::printable("Created " + text(r, "title", title)));
        return 0;
    });
}

CommandResult TaskTargeted::run(const char* method) {
    auto params = target.params();
    if (!params) return std::unexpected(params.error());
    std::string m = method;
    // The new title needs its own key, since "title" may already hold the name that finds the
    // task.
    if (m == "task.rename") (*params)["new_title"] = to;
    return request(globals, m, *params, [&](const JSONValue& r) -> CommandResult {
        if (m == "task.delete") {
            if (!globals.json) printLine("Deleted.");
            return 0;
        }
        if (globals.json) return printJSON(r);
        return 0;
    });
}

CommandResult NotesList::run() {
    JSONValue params = JSONValue::object();
    if (tag) params["tag"] = *tag;
    if (query) params["query"] = *query;
    // A query switches the method to notes.search; a tag given with it is still sent.
    return request(globals, query ? "notes.search" : "notes.list", params, [&](const JSONValue& r) -> CommandResult {
        if (globals.json) return printJSON(r);
        if (!r.is_array()) return 0;
        // A note row: its id, its tags and its text on one line.
        for (const auto& n : r) {
            if (!n.is_object()) continue;
            std::string tags;
            if (n.contains("tags") && n["tags"].is_array())
                for (const auto& t : n["tags"])
                    if (t.is_string()) tags += (tags.empty() ? "" : ",") + t.get<std::string>();
            std::string body = text(n, "text", "");
            // Line breaks and tabs in the text would split the row or add columns, so they become
            // spaces.
            for (auto& c : body)
                if (c == '\n' || c == '\t') c = ' ';
            std::string sep = globals.plain ? "\t" : "  ";
            // Plain rows put a tab between id, bare tags and text, and empty tags keep their
            // column. Otherwise tags stand in brackets, as in "7  [a,b]  text".
            printLine(OutputFormatter::printable(text(n, "id", "?") + sep + (globals.plain || tags.empty() ? tags : "[" + tags + "]") + sep + body));
        }
        return 0;
    });
}

CommandResult NotesAdd::run() {
    JSONValue params{{"text", text}};
    // Giving an empty tag text still sends "tags", as an empty array, while leaving the option out
    // sends no key.
    if (tags) {
        // Split at commas with empty pieces dropped, then trim each: " , a" keeps its blank first tag.
        JSONValue list = JSONValue::array();
        std::string piece;
        auto flush = [&] {
            // The test is made before trimming, so "a,,b" gives two tags, while a piece of only
            // blanks is kept as "".
            if (piece.empty()) return;
            auto a = piece.find_first_not_of(" \t"), b = piece.find_last_not_of(" \t");
            list.push_back(a == std::string::npos ? "" : piece.substr(a, b - a + 1));
            piece.clear();
        };
        for (char c : *tags) {
            if (c == ',')
                flush();
            else
                piece += c;
        }
        // The last piece has no comma after it and would be lost without this call.
        flush();
        params["tags"] = list;
    }
    return request(globals, "notes.add", params, [&](const JSONValue& r) -> CommandResult {
        if (globals.json) return printJSON(r);
        printLine("Note added");
        return 0;
    });
}

CommandResult NotesDelete::run() {
    return request(globals, "notes.delete", {{"id", id}}, [&](const JSONValue& r) -> CommandResult {
        // Deleting nothing is not a success: the id named no note.
        bool deletedNothing = r.is_object() && ((r.contains("deleted") && (r["deleted"] == false || r["deleted"] == 0)) ||
                                                (r.contains("found") && r["found"] == false));
        // Checked before the JSON output, so a caller using --json gets the failure too.
        if (deletedNothing) return runFailure("No note with id " + id + " was found.");
        if (globals.json) return printJSON(r);
        printLine("Note deleted");
        return 0;
    });
}

CommandResult NotesClear::run() {
    return request(globals, "notes.clear", JSONValue::object(), [&](const JSONValue& r) -> CommandResult {
        if (globals.json) return printJSON(r);
        printLine("All notes cleared");
        return 0;
    });
}

// Reads a whole number with an optional s, m or h in either case and returns seconds: "30m" gives
// 1800, " 2H " gives 7200 and "90" gives 90. Empty, zero, negative, fractional and too large input
// gives nullopt.
std::optional<std::int64_t> AwakeCommand::parseDuration(const std::string& raw) {
    auto a = raw.find_first_not_of(" \t"), b = raw.find_last_not_of(" \t");
    if (a == std::string::npos) return std::nullopt;
    std::string t = raw.substr(a, b - a + 1);
    for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::int64_t unit = 1;
    // One unit letter is taken off the end, so "1h30m" leaves "1h30", which the digit test below
    // rejects.
    if (t.back() == 's' || t.back() == 'm' || t.back() == 'h') {
        unit = t.back() == 's' ? 1 : t.back() == 'm' ? 60 : 3600;
        t.pop_back();
    }
    // from_chars does not accept a plus sign, so a single leading one is dropped here. A bare "m"
    // leaves t empty, hence the test before front().
    std::string digits = !t.empty() && t.front() == '+' ? t.substr(1) : t;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // Digits that do not fit 64 bits are reported through ec.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    // Dividing the limit tests the product without overflowing it: for hours the largest n is
    // 2562047788015215.
    if (n <= 0 || n > INT64_MAX / unit) return std::nullopt;
    return n * unit;
}

CommandResult AwakeCommand::status() {
    return request(globals, "awake.status", JSONValue::object(), [&](const JSONValue& r) -> CommandResult {
        if (globals.json) return printJSON(r);
        if (!r.is_object()) return 0;
        if (r.contains("description") && r["description"].is_string())
            printLine(OutputFormatter::printable(r["description"].get<std::string>()));
        // The result is 1 only for an explicit false, which lets a script test the state; a reply
        // without "active" gives 0. Under --json the result is 0 either way.
        return r.contains("active") && r["active"] == false ? 1 : 0;
    });
}

namespace {
// Shared by on and off: it prints the reply's description when that is a string and stays silent
// otherwise. Unlike status, it does not look at "active".
CommandResult report(const GlobalOptions& globals, const char* method, JSONValue params) {
    return request(globals, method, std::move(params), [&](const JSONValue& r) -> CommandResult {
        if (globals.json) return printJSON(r);
        if (r.is_object() && r.contains("description") && r["description"].is_string())
            printLine(OutputFormatter::printable(r["description"].get<std::string>()));
        return 0;
    });
}
} // namespace

CommandResult AwakeCommand::on() {
    JSONValue params = JSONValue::object();
    if (duration) {
        auto seconds = parseDuration(*duration);
        // A duration that cannot be read stops the command here, before anything is switched on.
        if (!seconds)
            return validationFailure("Could not read a duration from \"" + *duration + "\". Try 30m, 2h or 90s.");
        // The value goes out in seconds; without a duration the key is left out.
        params["duration"] = *seconds;
    }
    return report(globals, "awake.on", params);
}

CommandResult AwakeCommand::off() {
    return report(globals, "awake.off", JSONValue::object());
}

} // namespace orvane

namespace orvane {

CommandResult PluginCommand::list() {
    return request(globals, "plugin.list", JSONValue::object(), [&](const JSONValue& r) -> CommandResult {
        if (globals.json) return printJSON(r);
        if (!r.is_array()) return 0;
        std::string out = globals.plain ? OutputFormatter::tabTSV(r) : OutputFormatter::tabTable(r, true);
        // Written as it comes, with the formatter's own line ends, so an empty table prints
        // nothing.
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    }, false);
}

CommandResult PluginCommand::toggle(const char* method, const char* said) {
    return request(globals, method, {{"id", id}}, [&](const JSONValue& r) -> CommandResult {
        if (globals.json) return printJSON(r);
        // The id follows directly, so said has to end with its own space. The id shown is the
        // caller's, not one from the reply.
        printLine(OutputFormatter::printable(said + id));
        return 0;
    }, false);
}

std::expected<JSONValue, CommandFailure> PluginCommand::execArgs() const {
    // Dereferences args without a test, so it may be called only when they were given, as exec
    // does.
    auto parsed = parseJSON(*args);
    // Running the command without the arguments the caller meant would be a different command.
    if (!parsed || !parsed->is_object())
        return std::unexpected(CommandFailure{true, "--args must be a JSON object, such as '{\"name\": \"x\"}'."});
    JSONValue out = JSONValue::object();
    for (auto& [key, value] : parsed->items()) {
        if (value.is_number_float()) {
            double d = value.get<double>();
            // A whole number written as 3.0 is sent as the integer 3, while 2.5 stays a double.
            // The range includes -2^63 but not 2^63, which does not fit a signed 64-bit integer
            // and would make the cast undefined. Only top-level values are converted; nested ones
            // are copied as they are.
            if (std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
                out[key] = static_cast<std::int64_t>(d);
            else
                out[key] = d;
        } else {
            out[key] = value;
        }
    }
    return out;
}

CommandResult PluginCommand::exec() {
    JSONValue params{{"command", command}};
    if (args) {
        auto a = execArgs();
        // Arguments that cannot be used end the command before it connects.
        if (!a) return std::unexpected(a.error());
        params["args"] = *a;
    }
    return request(globals, "plugin.exec", params, [&](const JSONValue& r) -> CommandResult {
        // A string reply is printed without quotes so that it can be used directly; any other type
        // is printed as JSON even without --json.
        if (!globals.json && r.is_string())
            printLine(r.get<std::string>());
        else
            printJSON(r);
        return 0;
    }, false);
}

CommandResult PluginCommand::commands() {
    return request(globals, "plugin.commands", JSONValue::object(), [&](const JSONValue& r) -> CommandResult {
        if (globals.json) return printJSON(r);
        if (!r.is_array()) return 0;
        // The service's rows: the command id to pass to exec, its title, and the plug-in it belongs to.
        for (const auto& c : r) {
            // A row may be a bare string or an object.
            if (c.is_string()) {
                printLine(OutputFormatter::printable(c.get<std::string>()));
            } else if (c.is_object()) {
                // The fallbacks nest: the id, else the name, else "?". The title falls back to the
                // description in the same way, and an empty title or plug-in adds nothing, not
                // even spaces.
                std::string line = text(c, "id", text(c, "name", "?"));
                std::string title = text(c, "title", text(c, "description", ""));
                if (!title.empty()) line += "  " + title;
                if (auto plugin = text(c, "pluginID", ""); !plugin.empty()) line += "  (" + plugin + ")";
                printLine(OutputFormatter::printable(line));
            }
        }
        return 0;
    }, false);
}

} // namespace orvane

namespace orvane {

CommandResult DeviceCommand::list() {
    return request(globals, "device.list", JSONValue::object(), [&](const JSONValue& r) -> CommandResult {
        if (globals.json) return printJSON(r);
        // Rows are gathered first so that a reply without usable objects, or one that is no array
        // at all, also gives the "No paired devices" line. The pointers refer into r, which
        // outlives them.
        std::vector<const JSONValue*> rows;
        if (r.is_array())
            for (const auto& d : r)
                if (d.is_object()) rows.push_back(&d);
        if (rows.empty()) printLine("No paired devices");
        for (const JSONValue* d : rows) {
            bool connected = d->contains("connected") && (*d)["connected"] == true;
            // A star marks a connected device; the others get a space so that the names line up.
            printLine(OutputFormatter::printable(std::string(connected ? "*" : " ") + " " + text(*d, "name", "") + "  " +
                                                 text(*d, "platform", "") + "  last seen " +
                                                 text(*d, "last_seen_at", "") + "  " + text(*d, "id", "")));
        }
        return 0;
    }, false);
}

CommandResult DeviceCommand::remove() {
    return request(globals, "device.rm", {{"device", device}}, [&](const JSONValue& r) -> CommandResult {
        if (globals.json) return printJSON(r);
        // Without a name in the reply, the device is shown as the caller typed it.
        if (r.is_object()) printLine(OutputFormatter::printable("Forgot " + text(r, "name", device)));
        return 0;
    }, false);
}

CommandResult DeviceCommand::disconnect() {
    return request(globals, "device.disconnect", {{"device", device}}, [&](const JSONValue& r) -> CommandResult {
        if (globals.json) return printJSON(r);
        if (r.is_object())
            printLine(r.contains("was_connected") && r["was_connected"] == true ? "Disconnected" : "It was not connected");
        return 0;
    }, false);
}

} // namespace orvane

namespace orvane {

namespace {
// The printed line regardless of what the result holds; the JSON when asked for.
auto saying(const GlobalOptions& globals, std::string line) {
    // The returned callback owns the line but only refers to globals, so it must not outlive the
    // command object they belong to. Its callers hand it straight to request, which uses it before
    // returning.
    return [&globals, line = std::move(line)](const JSONValue& r) -> CommandResult {
        if (globals.json) return printJSON(r);
        printLine(OutputFormatter::printable(line));
        return 0;
    };
}
} // namespace

CommandResult ThemeApply::run() {
    JSONValue params{{"mode", mode}};
    // Mode goes out every time; terminal and preview only when they were given.
    if (terminal) params["terminal"] = *terminal;
    if (preview) params["preview"] = *preview;
    return request(globals, "theme.apply", params, saying(globals, "Theme applied: " + mode));
}

CommandResult IconPackCommand::list() {
    return request(globals, "icon-pack.list", JSONValue::object(), [&](const JSONValue& r) -> CommandResult {
        if (globals.json) return printJSON(r);
        if (!r.is_array()) return 0;
        if (r.empty()) printLine("No icon packs installed");
        for (const auto& p : r) {
            if (!p.is_object()) continue;
            bool on = p.contains("active") && p["active"] == true;
            // A row reads like "Flat [flat] v1.2 (active)", with the last part only on a pack
            // whose "active" is true.
            printLine(OutputFormatter::printable(text(p, "name", "") + " [" + text(p, "id", "") + "] v" +
                                                 text(p, "version", "") + (on ? " (active)" : "")));
        }
        return 0;
    });
}

CommandResult IconPackCommand::active() {
    return request(globals, "icon-pack.active", JSONValue::object(), [&](const JSONValue& r) -> CommandResult {
        if (globals.json) return printJSON(r);
        // A reply that is not an object, null for example, is taken to mean that no pack is
        // active.
        printLine(r.is_object() ? OutputFormatter::printable(text(r, "name", "") + " [" + text(r, "id", "") + "]")
                                : "No icon pack active");
        return 0;
    });
}

CommandResult IconPackCommand::activate() {
    // The sentence is built from the id that was asked for and is printed only once the call has
    // succeeded.
    return request(globals, "icon-pack.activate", {{"id", id}}, saying(globals, "Icon pack activated: " + id));
}

CommandResult IconPackCommand::deactivate() {
    return request(globals, "icon-pack.deactivate", JSONValue::object(), saying(globals, "Icon pack deactivated"));
}

} // namespace orvane
