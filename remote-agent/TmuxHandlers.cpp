/*
 * Lists, creates, ends, describes and configures tmux sessions by running the tmux program once
 * per command. Queries ask tmux for one line of fields joined by "|", which splitPipes cuts apart
 * by position, so the format string and the indexes used by the readers must change together.
 * Methods that take a session name read it through readName and refuse an empty one before tmux is
 * started. Nothing is cached: each request asks tmux again.
 */
#include "TmuxHandlers.h"

#include "ChildProcess.h"
#include "ParamReader.h"

namespace orvane::agent {
namespace {

// Field order matters: 0 id, 1 name, 2 windows, 3 attached, 4 created, 5 path. The path comes last
// so that a "|" inside it does not shift the other fields.
constexpr const char* kSessionFormat =
    "#{session_id}|#{session_name}|#{session_windows}|#{session_attached}|#{session_created}|#{session_path}";

// The arguments go to tmux as separate words, so spaces in a name or folder need no quoting.
// Merged output lets a failure carry tmux's own message; callers that parse the output discard the
// error stream, so that a warning cannot be mistaken for a field.
ChildProcess::Result runTmux(std::vector<std::string> args, bool combinedOutput) {
    ChildProcess::Options o;
    o.argv = {"tmux"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.errorOutput = combinedOutput ? ChildProcess::ErrorOutput::merged : ChildProcess::ErrorOutput::discarded;
    o.timeLimit = std::chrono::seconds(20);
    return ChildProcess::run(o);
}

// Splits at most maxParts - 1 times and leaves the remainder whole in the last part. With a limit
// of 3, "a|b|c|d" gives "a", "b" and "c|d". The parts are views, so the text must outlive them.
std::vector<std::string_view> splitPipes(std::string_view text, std::size_t maxParts) {
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < maxParts) {
        auto at = text.find('|');
        if (at == std::string_view::npos) break;
        parts.push_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    parts.push_back(text);
    return parts;
}

// One character that is not a digit makes the whole value 0, so "12x" gives 0, not 12.
std::int64_t decimalOrZero(std::string_view s) {
    if (s.empty()) return 0;
    std::int64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Prefers what tmux printed. After a timeout, or when nothing was printed, the process result's
// own description is used, since partial output would not explain the failure.
std::string failureText(const ChildProcess::Result& r) {
    std::string t = trimmed(r.output);
    return t.empty() || r.timedOut ? r.failureText() : t;
}

// These methods answer "invalid params" without a description.
bool readName(HandlerContext& ctx, std::string& name, std::string& startDir, bool& configure) {
    // Missing parameters are refused here. An empty name is left to the callers, which report it
    // with a message of their own.
    if (!ctx.request.params) return false;
    ParamReader p(ctx.request.params);
    name = p.string("name");
    startDir = p.string("start_dir");
    configure = p.boolean("configure");
    return p.ok();
}

} // namespace

// Each entry is one tmux command, and applyTmuxConfig splits it at spaces without any quoting, so
// no single argument here may contain a space. The high array indexes leave lower entries, such as
// the user's own, in place. The -g settings are global, so they reach other sessions on the same
// server too.
const std::vector<std::string_view>& TmuxHandlers::setupCommands() {
    static const std::vector<std::string_view> commands = {
        "set -g status off",
        "set -g mouse on",
        "set -g set-clipboard on",
        "set -g allow-passthrough on",
        "set -g default-terminal tmux-256color",
        "set -s terminal-overrides[999] ,xterm-256color:RGB",
        "set -g extended-keys on",
        "set -g extended-keys-format csi-u",
        "setenv -g COLORTERM truecolor",
        "set -g update-environment[900] ORVANE",
        "set -g update-environment[901] ORVANE_VERSION",
        "set -g update-environment[902] ORVANE_PANE_ID",
        "set -g update-environment[903] ORVANE_PROJECT_ID",
        "set -g update-environment[904] ORVANE_PROJECT_NAME",
        "set -g update-environment[905] ORVANE_PROJECT_PATH",
        "set -g update-environment[906] ORVANE_SOCKET",
        "set -g update-environment[907] ORVANE_TOKEN_FILE",
        "set -g update-environment[908] ORVANE_WORKSPACE_ID",
        "set -g update-environment[909] ORVANE_WORKSPACE_PATH",
        "set -g update-environment[910] ORVANE_CONNECTION_KEY",
        "unbind -T root MouseDown3Pane",
        "unbind -T prefix <",
        "unbind -T prefix >",
    };
    return commands;
}

// The length 8 is given explicitly because the set starts with a zero byte: measured as a C string
// it would be empty and refuse nothing. Among the refused characters is "|", which would shift the
// fields that splitPipes reads.
bool TmuxHandlers::isRefusedSessionName(std::string_view name) {
    return name.find_first_of(std::string_view("\0\"$&';`|", 8)) != std::string_view::npos;
}

void TmuxHandlers::applyTmuxConfig() {
    for (auto command : setupCommands()) {
        // "set -g mouse on" becomes the four words "set", "-g", "mouse" and "on". Runs of spaces
        // produce no empty words.
        std::vector<std::string> words;
        std::size_t i = 0;
        while (i < command.size()) {
            while (i < command.size() && command[i] == ' ')
                ++i;
            std::size_t j = command.find(' ', i);
            if (j == std::string_view::npos) j = command.size();
            if (j > i) words.emplace_back(command.substr(i, j - i));
            i = j;
        }
        runTmux(words, true); // failures ignored: there may be no server yet
    }
}

// A failed tmux call gives an empty list, not an error, so a host with no tmux server running
// simply shows no sessions.
HandlerResult TmuxHandlers::listSessions(HandlerContext&) {
    auto r = runTmux({"list-sessions", "-F", kSessionFormat}, false);
    WireValue sessions = WireValue::array();
    if (r.succeeded()) {
        std::string_view text = r.output;
        std::string all = trimmed(text);
        // The line views point into the trimmed copy, which must stay alive until the loop ends.
        std::string_view rest = all;
        while (!rest.empty()) {
            auto nl = rest.find('\n');
            std::string_view line = rest.substr(0, nl);
            rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
            if (line.empty()) continue;
            auto parts = splitPipes(line, 6);
            // A line with too few fields is skipped, so the indexes below stay in range and the
            // other sessions are still listed.
            if (parts.size() < 6) continue;
            WireValue s = WireValue::object();
            s["id"] = std::string(parts[0]);
            s["name"] = std::string(parts[1]);
            s["windows"] = decimalOrZero(parts[2]);
            s["attached"] = parts[3] == "1";
            s["created"] = decimalOrZero(parts[4]);
            s["path"] = std::string(parts[5]);
            sessions.push_back(std::move(s));
        }
    }
    return remote::sortedObject({{"sessions", sessions}});
}

HandlerResult TmuxHandlers::createSession(HandlerContext& ctx) {
    std::string name, startDir;
    bool configure = false;
    if (!readName(ctx, name, startDir, configure)) return invalidParams("invalid params");
    if (name.empty()) return invalidParams("name is required");
    if (isRefusedSessionName(name)) return invalidParams("invalid session name");
    // "-d" creates the session detached, since the agent has no terminal to attach to it.
    std::vector<std::string> args = {"new-session", "-d", "-s", name};
    if (!startDir.empty()) args.insert(args.end(), {"-c", startDir});
    auto r = runTmux(args, true);
    if (!r.succeeded()) return operationFailed("tmux create failed: " + failureText(r));
    // Runs after the session is created, because by then a server exists to take the settings.
    // Their failures do not change the reply.
    if (configure) applyTmuxConfig();
    return remote::sortedObject({{"name", name}, {"ok", true}});
}

HandlerResult TmuxHandlers::killSession(HandlerContext& ctx) {
    std::string name, startDir;
    bool configure = false;
    if (!readName(ctx, name, startDir, configure)) return invalidParams("invalid params");
    if (name.empty()) return invalidParams("name is required");
    // "=" asks tmux for the exact name: without it a prefix or a session id would match too.
    auto r = runTmux({"kill-session", "-t", "=" + name}, true);
    if (!r.succeeded()) return operationFailed("tmux kill failed: " + failureText(r));
    return remote::sortedObject({{"ok", true}});
}

HandlerResult TmuxHandlers::sessionInfo(HandlerContext& ctx) {
    std::string name, startDir;
    bool configure = false;
    if (!readName(ctx, name, startDir, configure)) return invalidParams("invalid params");
    if (name.empty()) return invalidParams("name is required");
    auto r = runTmux(
        {"display-message", "-t", "=" + name + ":", "-p", std::string(kSessionFormat) + "|#{pane_current_path}"}, false);
    if (!r.succeeded()) return operationFailed("session not found");
    std::string out = trimmed(r.output);
    auto parts = splitPipes(out, 7);
    if (parts.size() < 7) return operationFailed("unexpected tmux output");
    // tmux answers a target it cannot find with empty fields and status 0.
    if (parts[1] != name) return operationFailed("session not found");
    return remote::sortedObject({{"attached", parts[3] == "1"},
                                 {"created", decimalOrZero(parts[4])},
                                 {"id", std::string(parts[0])},
                                 {"name", std::string(parts[1])},
                                 {"pane_current_path", std::string(parts[6])},
                                 {"path", std::string(parts[5])},
                                 {"windows", decimalOrZero(parts[2])}});
}

HandlerResult TmuxHandlers::configure(HandlerContext&) {
    applyTmuxConfig();
    return remote::sortedObject({{"ok", true}});
}

} // namespace orvane::agent
