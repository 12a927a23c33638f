/*
 * Edits Claude Code's settings file so that a hook script is registered for a fixed set of events,
 * or taken out again. install and remove both read the file into a document, strip the existing
 * entries, write the result and then refresh the cached installed flag from disk. requestChange
 * puts the user's answer in front of those two. The script's text is built separately by script();
 * install registers its path but does not create the file.
 */
#include "agents/ClaudeGlobalHooks.h"

#include "foundation/OrvaneStorageIdentity.h"
#include "jsonc/JsoncDocument.h"

#include "AtomicFileWriter.h"
#include "OrvaneStoragePaths.h"

#include <sys/stat.h>

namespace orvane {
namespace fs = std::filesystem;

namespace {

// An entry is recognised by its command containing the marker, not by equality with the current
// path, so one left by another storage root is found too. The script path given to the constructor
// must therefore contain the marker, or an installed entry would not be recognised later.
bool isOurs(const JSONValue& hook) {
    return hook.is_object() && hook.contains("command") && hook["command"].is_string() &&
           hook["command"].get<std::string>().find(ClaudeGlobalHooks::marker) != std::string::npos;
}

// An empty array passes.
bool listOfObjects(const JSONValue& v) {
    return v.is_array() && std::all_of(v.begin(), v.end(), [](const JSONValue& e) { return e.is_object(); });
}

std::expected<JsoncDocument, std::string> readSettings(const fs::path& file) {
    std::error_code ec;
    // A missing file counts as an empty object, so a first install can create it. A file that
    // exists but cannot be read or parsed is an error instead; treating it as empty would
    // overwrite the user's settings.
    if (!fs::exists(file, ec)) return *JsoncDocument::parse("{}\n");
    auto text = readWholeFile(file);
    if (!text) return std::unexpected("Claude's settings could not be read, so they were left as they are. " +
                                      file.string() + " could not be opened.");
    auto doc = JsoncDocument::parse(*text);
    if (!doc)
        return std::unexpected("Claude's settings could not be read, so they were left as they are. " +
                               file.string() + " is not a JSON object.");
    return *doc;
}

std::expected<void, std::string> writeSettings(const fs::path& file, const JsoncDocument& doc) {
    std::error_code ec;
    // The error is not checked here: if the folder is still missing, the write below fails and
    // reports it.
    fs::create_directories(file.parent_path(), ec);
    struct stat st {};
    // Keeps the permission bits of the existing file, so a private 0600 file does not become
    // readable by others when it is replaced. A new file gets 0644.
    unsigned mode = ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0644;
    fs::path backup = file.parent_path() / "settings.json.orvane-backup";
    // The backup is made once and not overwritten, so it keeps the contents from before the first
    // write rather than those of a later one. If it cannot be made, the settings stay untouched.
    if (fs::exists(file, ec) && !fs::exists(backup, ec)) {
        auto original = readWholeFile(file);
        if (!original) return std::unexpected(std::string("Claude's settings could not be saved. The backup failed."));
        if (auto kept = AtomicFileWriter::write(backup, *original, {.mode = mode}); !kept)
            return std::unexpected("Claude's settings could not be saved. " + describe(kept.error()));
    }
    if (auto written = AtomicFileWriter::write(file, doc.text(), {.mode = mode}); !written)
        return std::unexpected("Claude's settings could not be saved. " + describe(written.error()));
    return {};
}

// Takes our hooks out of every event, in place; groups that held only ours go.
bool removeOurs(JsoncDocument& doc) {
    auto hooks = doc.valueAt({"hooks"});
    if (!hooks || !hooks->is_object()) return false;
    bool removed = false;
    for (const auto& [event, list] : hooks->items()) {
        if (!listOfObjects(list)) continue;
        JSONValue kept = JSONValue::array();
        bool mixed = false, changed = false;
        for (const auto& group : list) {
            // Groups of an unexpected shape are carried over unchanged.
            if (!group.contains("hooks") || !listOfObjects(group["hooks"])) {
                kept.push_back(group);
                continue;
            }
            JSONValue left = JSONValue::array();
            for (const auto& h : group["hooks"])
                if (!isOurs(h)) left.push_back(h);
            // Nothing was filtered out, so the group holds no entry of ours.
            if (left.size() == group["hooks"].size()) {
                kept.push_back(group);
                continue;
            }
            changed = true;
            if (!left.empty()) {
                mixed = true;
                JSONValue g = group;
                g["hooks"] = left;
                kept.push_back(g);
            }
        }
        if (!changed) continue;
        removed = true;
        // Three outcomes: no group is left and the event key goes; a group shared with other hooks
        // lost some entries and the list is replaced; or whole groups go and the rest stay in
        // place. With one group of ours beside one of another tool, the last case applies.
        if (kept.empty())
            doc.remove({"hooks", event});
        else if (mixed)
            doc.set({"hooks", event}, kept); // a group shared with other hooks is rewritten
        else
            doc.removeElements({"hooks", event}, [](const JSONValue& g) {
                return g.contains("hooks") && listOfObjects(g["hooks"]) &&
                       std::all_of(g["hooks"].begin(), g["hooks"].end(), isOurs);
            });
    }
    // An emptied hooks object is dropped only if something was removed, so one the user left empty
    // themselves stays.
    if (removed)
        if (auto left = doc.valueAt({"hooks"}); left && left->empty()) doc.remove({"hooks"});
    return removed;
}

} // namespace

const std::vector<std::string>& ClaudeGlobalHooks::events() {
    static const std::vector<std::string> e = {"UserPromptSubmit", "Notification", "SubagentStop", "Stop"};
    return e;
}

// The script path must keep ending in the marker, since that is how installed entries are found
// again.
ClaudeGlobalHooks::Paths ClaudeGlobalHooks::Paths::ofApplication() {
    return {OrvaneStoragePaths::homeDirectory() / ".claude" / "settings.json",
            OrvaneStorageIdentity::storageRoot() / "hooks" / "claude-mulvo-notify.sh"};
}

ClaudeGlobalHooks& ClaudeGlobalHooks::shared() {
    static ClaudeGlobalHooks instance(Paths::ofApplication());
    return instance;
}

ClaudeGlobalHooks::ClaudeGlobalHooks(Paths paths) : paths_(std::move(paths)) {
    refresh();
}

// Settings that cannot be read count as not installed.
void ClaudeGlobalHooks::refresh() {
    auto doc = readSettings(paths_.settings);
    isInstalled_ = doc && contains(doc->value());
}

// One matching entry under any event is enough, so a partly removed installation still reports as
// installed.
bool ClaudeGlobalHooks::contains(const JSONValue& settings) {
    auto hooks = settings.find("hooks");
    if (hooks == settings.end() || !hooks->is_object()) return false;
    for (const auto& [event, list] : hooks->items()) {
        if (!list.is_array()) continue;
        for (const auto& group : list)
            if (group.is_object() && group.contains("hooks") && group["hooks"].is_array())
                for (const auto& h : group["hooks"])
                    if (isOurs(h)) return true;
    }
    return false;
}

std::expected<void, std::string> ClaudeGlobalHooks::install() {
    auto doc = readSettings(paths_.settings);
    if (!doc) return std::unexpected(doc.error());
    // Stripping first makes install repeatable: a second run leaves one entry per event instead of
    // two, and an old script path is replaced.
    removeOurs(*doc);
    if (auto hooks = doc->valueAt({"hooks"}); hooks && !hooks->is_object()) doc->set({"hooks"}, JSONValue::object());
    JSONValue group = {{"matcher", ""},
                       {"hooks", JSONValue::array({{{"type", "command"},
                                                     {"command", paths_.script.string()},
                                                     {"timeout", 10}}})}};
    for (const auto& event : events()) {
        auto list = doc->valueAt({"hooks", event});
        if (list && !listOfObjects(*list)) doc->set({"hooks", event}, JSONValue::array());
        doc->append({"hooks", event}, group);
    }
    auto written = writeSettings(paths_.settings, *doc);
    // Refreshes after a failed write as well, so the flag follows what is on disk rather than what
    // was attempted.
    refresh();
    return written;
}

std::expected<void, std::string> ClaudeGlobalHooks::remove() {
    auto doc = readSettings(paths_.settings);
    if (!doc) return std::unexpected(doc.error());
    std::expected<void, std::string> result;
    // With nothing to remove, the file is not written and no backup is made; the default result is
    // success.
    if (removeOurs(*doc)) result = writeSettings(paths_.settings, *doc);
    refresh();
    return result;
}

// The outcome goes to done, either at once when no askUser is set or whenever the answer arrives.
// The stored callback holds this, so the instance must outlive a pending question.
void ClaudeGlobalHooks::requestChange(bool installing, std::function<void(std::expected<void, std::string>)> done) {
    if (!askUser) {
        done(std::unexpected(std::string("Claude Code's settings are changed only after the user agrees in Orvane.")));
        return;
    }
    askUser(installing, [this, installing, done](bool allowed) {
        if (!allowed) return done(std::unexpected(std::string("The user did not agree to change Claude Code's settings.")));
        done(installing ? install() : remove());
    });
}

// Builds the script with the given paths as fallbacks: a socket or token file already set in the
// environment wins. It exits 0 on each path, including when the socket is absent or the notifier
// is not executable.
std::string ClaudeGlobalHooks::script(const std::string& socketPath, const std::string& tokenPath,
                                      const std::string& notifyPath) {
    // Quotes a path for the shell. A single quote cannot be escaped inside single quotes, so it
    // closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'. Spaces and
    // dollar signs stay literal.
    auto q = [](const std::string& s) {
        std::string out = "'";
        for (char c : s)
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    };
    return "#!/bin/bash\n"
           "# Orvane's Claude Code hooks for Mulvo panes outside Orvane's own terminals.\n"
           "# Registered in ~/.claude/settings.json at the user's request.\n"
           "# Removed in Orvane's Settings > Terminal > Notifications.\n\n"
           "# Acts only inside a Mulvo pane, and only where Orvane's own wrapper hooks are not\n"
           "# already speaking for this Claude.\n"
           "[ -n \"$MULVO_PANE_ID\" ] || exit 0\n"
           "[ -n \"$ORVANE_CLAUDE_HOOKS\" ] && exit 0\n\n"
           "export ORVANE_SOCKET=\"${ORVANE_SOCKET:-" + std::string("}\"\n") +
           "[ -n \"$ORVANE_SOCKET\" ] || ORVANE_SOCKET=" + q(socketPath) + "\n"
           "export ORVANE_TOKEN_FILE=\"${ORVANE_TOKEN_FILE:-}\"\n"
           "[ -n \"$ORVANE_TOKEN_FILE\" ] || ORVANE_TOKEN_FILE=" + q(tokenPath) + "\n"
           "[ -S \"$ORVANE_SOCKET\" ] || exit 0\n"
           "NOTIFY=" + q(notifyPath) + "\n"
           "[ -x \"$NOTIFY\" ] || exit 0\n\n"
           "# Never fail and never speak: a failing hook is shown on every prompt, and what it\n"
           "# prints is folded into the conversation.\n"
           "\"$NOTIFY\" >/dev/null 2>&1\n"
           "exit 0\n";
}

} // namespace orvane
