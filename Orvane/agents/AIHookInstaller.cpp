#include "agents/AIHookInstaller.h"

#include "agents/AgentToolsSettings.h"
#include "agents/ClaudeGlobalHooks.h"

#include "jsonc/JsoncDocument.h"
#include "foundation/OrvaneConfigFile.h"
#include "foundation/OrvaneStorageIdentity.h"
#include "platform/MainQueue.h"
#include "platform/OrvaneNotificationCenter.h"

#include "AtomicFileWriter.h"
#include "OrvaneStoragePaths.h"

#include <cstdio>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvane {
namespace fs = std::filesystem;
using Context = AIHookInstaller::Context;

namespace {

std::mutex failuresLock;
std::vector<std::string> failuresOfLastRun;
std::mutex runLock; // a switch of the MCP setting never interleaves with a run

using Failures = std::vector<std::string>;

void fail(Failures& out, const std::string& line, const std::string& userText) {
    std::printf("[AIHookInstaller] %s\n", line.c_str());
    std::fflush(stdout);
    out.push_back(userText);
}

std::string tilde(const Context& c, const fs::path& p) {
    std::string home = c.home.string(), s = p.string();
    if (!home.empty() && s.starts_with(home + "/")) return "~" + s.substr(home.size());
    return s;
}

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}
bool isDirectory(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

void makeExecutable(const fs::path& p) {
    ::chmod(p.c_str(), 0755);
}

void writeScriptIfChanged(const std::string& text, const fs::path& to, Failures& out) {
    if (auto current = readWholeFile(to); current && *current == text) {
        makeExecutable(to);
        return;
    }
    auto written = AtomicFileWriter::write(to, text, {.mode = 0755});
    if (!written) {
        fail(out, "Failed to write " + to.filename().string() + ": " + describe(written.error()),
             "Could not write " + to.string() + ": " + describe(written.error()));
        return;
    }
    makeExecutable(to);
}

void copyBinaryIfChanged(const fs::path& from, const fs::path& to, Failures& out) {
    struct stat src {}, dst {};
    bool haveSrc = ::stat(from.c_str(), &src) == 0;
    bool haveDst = ::stat(to.c_str(), &dst) == 0;
    if (haveSrc && haveDst && src.st_size == dst.st_size && src.st_mtim.tv_sec == dst.st_mtim.tv_sec &&
        src.st_mtim.tv_nsec == dst.st_mtim.tv_nsec) {
        makeExecutable(to);
        return;
    }
    std::error_code ec;
    fs::remove(to, ec);
    // Copied next to the target and renamed in, so a running copy is never written into.
    fs::path temp = to;
    temp += ".orvane-new";
    fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec);
    if (!ec) {
        struct timespec times[2] = {src.st_atim, src.st_mtim};
        ::utimensat(AT_FDCWD, temp.c_str(), times, 0);
        ::chmod(temp.c_str(), 0755);
        fs::rename(temp, to, ec);
    }
    if (ec) {
        fs::remove(temp, ec);
        fail(out, "Failed to copy binary: " + ec.message(), "Could not install " + to.string() + ": " + ec.message());
    }
}

// Our own files: pretty-printed with sorted keys, written only when the bytes differ.
std::optional<std::string> writeOwnJSON(const fs::path& to, const JSONValue& doc) {
    std::string text = doc.dump(2) + "\n";
    if (readWholeFile(to) == text) return std::nullopt;
    auto written = AtomicFileWriter::write(to, text, {.mode = 0644});
    if (!written) return describe(written.error());
    return std::nullopt;
}

// Another program's file: the first write keeps a copy of what the user had; the file's own
// rights stay.
std::optional<std::string> writeTheirs(const fs::path& to, const std::string& text) {
    struct stat st {};
    unsigned mode = 0644;
    if (::stat(to.c_str(), &st) == 0) {
        mode = st.st_mode & 0777;
        fs::path backup = to;
        backup += ".orvane-backup";
        std::error_code ec;
        if (!fs::exists(backup, ec)) {
            auto original = readWholeFile(to);
            if (!original) return std::string("it could not be read");
            auto kept = AtomicFileWriter::write(backup, *original, {.mode = mode});
            if (!kept) return "its backup could not be written: " + describe(kept.error());
        }
    }
    auto written = AtomicFileWriter::write(to, text, {.mode = mode});
    if (!written) return describe(written.error());
    return std::nullopt;
}

// Reads another program's JSON file for an edit: a missing or blank file is an empty document.
struct TheirFile {
    std::optional<JsoncDocument> doc;
    bool existed = false;
    std::optional<std::string> problem;
};
TheirFile readTheirs(const fs::path& p) {
    TheirFile f;
    f.existed = present(p);
    if (!f.existed) {
        f.doc = JsoncDocument::parse("{}\n");
        return f;
    }
    auto text = readWholeFile(p);
    if (!text) {
        f.problem = "it could not be read";
        return f;
    }
    f.doc = JsoncDocument::parse(*text);
    if (!f.doc) f.problem = "it is not a JSON object";
    return f;
}

void saveTheirs(const Context& c, const fs::path& p, const TheirFile& f, const std::string& label, Failures& out) {
    auto current = readWholeFile(p);
    if (current && *current == f.doc->text()) return;
    if (!current && f.doc->text() == "{}\n") return;
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    if (auto problem = writeTheirs(p, f.doc->text()))
        fail(out, "Failed to write " + label + ": " + *problem,
             "Could not update " + tilde(c, p) + ": " + *problem);
}

JSONValue commandHook(const std::string& command, int timeout) {
    return {{"type", "command"}, {"command", command}, {"timeout", timeout}};
}

bool holdsCommandContaining(const JSONValue& entry, const std::string& needle) {
    if (!entry.is_object()) return false;
    auto hooks = entry.find("hooks");
    if (hooks == entry.end() || !hooks->is_array()) return false;
    for (const auto& h : *hooks)
        if (h.is_object() && h.contains("command") && h["command"].is_string() &&
            h["command"].get<std::string>().find(needle) != std::string::npos)
            return true;
    return false;
}

std::string jsString(const std::string& s) {
    std::string out = "\"";
    for (char ch : s) {
        if (ch == '\\' || ch == '"') out += '\\';
        out += ch;
    }
    return out + "\"";
}

fs::path ownExecutableDir() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

} // namespace

std::string AIHookInstaller::shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char ch : text) {
        if (ch == '\'')
            out += "'\\''";
        else
            out += ch;
    }
    return out + "'";
}

Context Context::ofApplication() {
    Context c;
    c.root = OrvaneStorageIdentity::storageRoot();
    c.home = OrvaneStoragePaths::homeDirectory();
    c.executableDir = ownExecutableDir();
    c.socketPath = c.root / OrvaneStorageIdentity::ipcSocketPath();
    c.tokenPath = c.root / "auth-token";
    std::error_code ec;
    c.applicationPath = fs::read_symlink("/proc/self/exe", ec);
    c.touchesAgentMcpFiles = OrvaneStorageIdentity::isProductionBuild();
    c.mcpEnabled = AgentToolsSettings::mcpEnabledOnDisk();
    return c;
}

// ---- Scripts

namespace {

// Finds the user's own program of that name on PATH, never one under the storage root.
std::string findRealFunction(const std::string& name) {
    return fmt::format(R"SH(find_real() {{
  local dir old_ifs="$IFS"
  REAL=""
  IFS=:
  for dir in $PATH; do
    [ -n "$dir" ] || continue
    case "$dir/" in "$ORVANE_ROOT"/*) continue ;; esac
    if [ -f "$dir/{0}" ] && [ -x "$dir/{0}" ]; then REAL="$dir/{0}"; break; fi
  done
  IFS="$old_ifs"
  if [ -z "$REAL" ]; then
    for dir in "$HOME/.local/bin" /usr/local/bin /usr/bin; do
      case "$dir/" in "$ORVANE_ROOT"/*) continue ;; esac
      if [ -f "$dir/{0}" ] && [ -x "$dir/{0}" ]; then REAL="$dir/{0}"; break; fi
    done
  fi
}}
)SH",
                       name);
}

std::string forwardingScript(const Context& c, const std::string& title, bool withMulvoGate,
                             bool embeddedSocketOnly, const std::string& source, const std::string& debugLog) {
    std::string s = "#!/bin/bash\n# " + title + "\n";
    s += "[ -n \"$ORVANE_PANE_ID\" ] || [ -n \"$TMUX\" ] || [ -n \"$TMUX_PANE\" ]";
    if (withMulvoGate) s += " || [ -n \"$MULVO_PANE_ID\" ]";
    s += " || exit 0\n";
    if (embeddedSocketOnly)
        s += "SOCK=" + AIHookInstaller::shellQuoted(c.socketPath.string()) + "\n";
    else
        s += "SOCK=\"${ORVANE_SOCKET:-}\"\n[ -n \"$SOCK\" ] || SOCK=" +
             AIHookInstaller::shellQuoted(c.socketPath.string()) + "\n";
    s += "[ -S \"$SOCK\" ] || exit 0\n";
    s += "NOTIFY=" + AIHookInstaller::shellQuoted((c.binDir() / "orvane-notify").string()) + "\n";
    s += "[ -x \"$NOTIFY\" ] || exit 0\n";
    if (source.empty()) {
        s += "ORVANE_SOCKET=\"$SOCK\" \"$NOTIFY\" >/dev/null 2>&1\nexit 0\n";
        return s;
    }
    s += "export ORVANE_SOCKET=\"$SOCK\"\n";
    s += "export ORVANE_TOKEN_FILE=" + AIHookInstaller::shellQuoted(c.tokenPath.string()) + "\n";
    s += "export ORVANE_NOTIFY_SOURCE=" + source + "\n";
    s += "if [ -n \"$ORVANE_DEBUG_HOOKS\" ]; then\n"
         "  printf '[%s] argc=%s argv=%s\\n' \"$(date -u +%Y-%m-%dT%H:%M:%SZ)\" \"$#\" \"$*\" >> " +
         AIHookInstaller::shellQuoted(debugLog) + " 2>/dev/null\nfi\n";
    // Older agents hand the payload as the last argument instead of on standard input.
    s += "if [ $# -gt 0 ]; then\n  LAST=\"${!#}\"\n  case \"$LAST\" in\n"
         "    \"{\"*) printf '%s' \"$LAST\" | \"$NOTIFY\" >/dev/null 2>&1; exit 0 ;;\n  esac\nfi\n"
         "exec \"$NOTIFY\" >/dev/null 2>&1\n";
    return s;
}

} // namespace

std::string AIHookInstaller::claudeShim(const Context& c) {
    std::string s = "#!/bin/bash\n# Orvane's claude wrapper. Managed by Orvane; edits are overwritten.\n";
    s += "SHIM=" + shellQuoted((c.shimsDir() / "claude").string()) + "\n";
    s += "ORVANE_ROOT=" + shellQuoted(c.root.string()) + "\n";
    s += "APP=" + shellQuoted(c.applicationPath.string()) + "\n";
    s += "SOCKET=" + shellQuoted(c.socketPath.string()) + "\n";
    s += "SETTINGS=" + shellQuoted((c.root / "claude-settings.json").string()) + "\n";
    s += "MCP_CONFIG=" + shellQuoted((c.root / "claude-mcp.json").string()) + "\n";
    s += "CHROME_SETTINGS=" + shellQuoted((c.root / "claude-chrome-settings.json").string()) + "\n";
    s += "CLI=" + shellQuoted(c.cli().string()) + "\n";
    s += findRealFunction("claude");
    s += R"SH(find_real
if [ -z "$REAL" ]; then
  echo "Error: claude not found in PATH" >&2
  exit 127
fi
# The application was removed: step aside for good.
if [ -n "$APP" ] && [ ! -e "$APP" ]; then
  rm -f "$SHIM"
  exec "$REAL" "$@"
fi
if [ -n "$ORVANE_DISABLE_CLAUDE_SHIM" ]; then
  exec "$REAL" "$@"
fi
USER_SETTINGS=""
HAVE_USER_SETTINGS=""
ARGS=()
while [ $# -gt 0 ]; do
  case "$1" in
    --) ARGS+=("$@"); break ;;
    --settings=*) USER_SETTINGS="${1#--settings=}"; HAVE_USER_SETTINGS=1; shift ;;
    --settings)
      if [ $# -ge 2 ]; then USER_SETTINGS="$2"; HAVE_USER_SETTINGS=1; shift 2; else ARGS+=("$1"); shift; fi ;;
    *) ARGS+=("$1"); shift ;;
  esac
done
settings_args() {
  local layer="$1" merged=""
  SETTINGS_ARGS=()
  if [ -z "$HAVE_USER_SETTINGS" ]; then
    [ -n "$layer" ] && SETTINGS_ARGS=(--settings "$layer")
    return
  fi
  if [ -n "$layer" ] && [ -x "$CLI" ]; then
    merged="$("$CLI" merge-claude-settings "$layer" "$USER_SETTINGS" 2>/dev/null)"
  fi
  if [ -n "$merged" ]; then SETTINGS_ARGS=(--settings "$merged"); else SETTINGS_ARGS=(--settings "$USER_SETTINGS"); fi
}
if { [ -z "$ORVANE_PANE_ID" ] && [ -z "$TMUX" ]; } || [ ! -S "$SOCKET" ]; then
  layer=""
  [ -f "$CHROME_SETTINGS" ] && layer="$CHROME_SETTINGS"
  settings_args "$layer"
  exec "$REAL" "${SETTINGS_ARGS[@]}" "${ARGS[@]}"
fi
MCP_ARGS=()
[ -f "$MCP_CONFIG" ] && MCP_ARGS=(--mcp-config "$MCP_CONFIG")
layer=""
if [ -f "$SETTINGS" ]; then
  layer="$SETTINGS"
  export ORVANE_CLAUDE_HOOKS=1
fi
settings_args "$layer"
exec "$REAL" "${MCP_ARGS[@]}" "${SETTINGS_ARGS[@]}" "${ARGS[@]}"
)SH";
    return s;
}

std::string AIHookInstaller::copilotShim(const Context& c) {
    std::string s = "#!/bin/bash\n# Orvane's copilot wrapper. Managed by Orvane; edits are overwritten.\n";
    s += "ORVANE_ROOT=" + shellQuoted(c.root.string()) + "\n";
    s += "PLUGIN_DIR=" + shellQuoted((c.root / "copilot-plugin").string()) + "\n";
    s += findRealFunction("copilot");
    s += R"SH(find_real
if [ -z "$REAL" ]; then
  echo "copilot: command not found" >&2
  exit 127
fi
if [ -f "$PLUGIN_DIR/plugin.json" ]; then
  exec "$REAL" --plugin-dir "$PLUGIN_DIR" "$@"
fi
exec "$REAL" "$@"
)SH";
    return s;
}

std::string AIHookInstaller::claudeNotifyHookScript(const Context& c) {
    return forwardingScript(c, "Orvane: hands a Claude Code hook to Orvane.", false, false, "", "");
}
std::string AIHookInstaller::copilotNotifyHookScript(const Context& c) {
    return forwardingScript(c, "Orvane: hands a GitHub Copilot hook to Orvane.", false, false, "", "");
}
std::string AIHookInstaller::codexNotifyHookScript(const Context& c) {
    return forwardingScript(c, "Orvane: hands a Codex hook to Orvane.", true, true, "codex",
                            (c.root / "codex-hook-debug.log").string());
}
std::string AIHookInstaller::agyNotifyHookScript(const Context& c) {
    return forwardingScript(c, "Orvane: hands an Antigravity hook to Orvane.", true, true, "antigravity",
                            (c.root / "agy-hook-debug.log").string());
}

std::string AIHookInstaller::claudeSessionContextScript(const Context& c) {
    std::string s = "#!/bin/bash\n# Orvane: tells Claude Code at session start what the workspace offers.\n";
    s += "[ -n \"$ORVANE_PANE_ID\" ] || [ -n \"$TMUX\" ] || [ -n \"$TMUX_PANE\" ] || exit 0\n";
    s += "[ -S " + shellQuoted(c.socketPath.string()) + " ] || exit 0\n";
    s += "TOOL=" + shellQuoted(c.cli().string()) + "\n";
    s += "[ -x \"$TOOL\" ] || TOOL=/usr/local/bin/orvane\n[ -x \"$TOOL\" ] || exit 0\n";
    s += "exec \"$TOOL\" agent-context --hook-json\n";
    return s;
}

std::string AIHookInstaller::claudeChromeReadyScript(const Context& c) {
    std::string s = "#!/bin/bash\n# Orvane: brings up the browser before Claude Code's browser tools run.\n";
    s += "RUN_ROOT=" + shellQuoted((c.root / "run").string()) + "\n";
    s += R"SH(cat >/dev/null
BRIDGE="/tmp/claude-mcp-browser-bridge-$(id -un)"
bridge_live() {
  local sock pid
  for sock in "$BRIDGE"/*.sock; do
    [ -S "$sock" ] || continue
    pid="$(basename "$sock" .sock)"
    case "$pid" in ''|*[!0-9]*) continue ;; esac
    kill -0 "$pid" 2>/dev/null && return 0
  done
  return 1
}
bridge_live && exit 0
# Stamps live in a private folder of this user, never at fixed names in a shared folder.
RUN="${XDG_RUNTIME_DIR:-}"
if [ -z "$RUN" ] || [ ! -d "$RUN" ] || [ ! -O "$RUN" ]; then RUN="$RUN_ROOT"; fi
RUN="$RUN/orvane"
mkdir -p -m 700 "$RUN" 2>/dev/null || exit 0
[ -O "$RUN" ] || exit 0
GAVE_UP="$RUN/chrome-gave-up"
if [ -f "$GAVE_UP" ] && [ $(( $(date +%s) - $(stat -c %Y "$GAVE_UP") )) -lt 120 ]; then exit 0; fi
BROWSER=""
for b in google-chrome google-chrome-stable chromium chromium-browser; do
  command -v "$b" >/dev/null 2>&1 && { BROWSER="$b"; break; }
done
[ -n "$BROWSER" ] || exit 0
if ! pgrep -x chrome >/dev/null 2>&1 && ! pgrep -x chromium >/dev/null 2>&1; then
  ( "$BROWSER" >/dev/null 2>&1 & ) || exit 0
fi
for _ in $(seq 1 60); do
  bridge_live && exit 0
  sleep 0.25
done
touch "$GAVE_UP" 2>/dev/null
exit 0
)SH";
    return s;
}

std::string AIHookInstaller::claudeMulvoNotifyScript(const Context& c) {
    return ClaudeGlobalHooks::script(c.socketPath.string(), c.tokenPath.string(),
                                     (c.binDir() / "orvane-notify").string());
}

std::string AIHookInstaller::tmuxSetenvScript() {
    return R"SH(#!/bin/bash
# Orvane: copies this pane's identity into the tmux session, where the hook forwarder finds it.
TMUX_BIN="${1:-tmux}"
for name in ORVANE_PANE_ID ORVANE_PROJECT_ID ORVANE_PROJECT_NAME ORVANE_PROJECT_PATH ORVANE_SOCKET \
            ORVANE_TOKEN_FILE ORVANE_SHIM_DIR ORVANE_WORKSPACE_ID ORVANE_WORKSPACE_PATH ORVANE_CONNECTION_KEY; do
  value="${!name}"
  [ -n "$value" ] && "$TMUX_BIN" setenv "$name" "$value" 2>/dev/null
done
exit 0
)SH";
}

std::string AIHookInstaller::openCodePluginSource(const Context& c) {
    std::string s = "// Written by Orvane, which reports opencode's sessions to its panes.\n"
                    "// Orvane overwrites edits to this file when it starts.\n";
    s += "const NOTIFY = " + jsString((c.binDir() / "orvane-notify").string()) + ";\n";
    s += "const SOCKET = " + jsString(c.socketPath.string()) + ";\n";
    s += "const TOKEN_FILE = " + jsString(c.tokenPath.string()) + ";\n";
    s += R"SH(
function forwarderEnv() {
  if (process.env.ORVANE_SOCKET) return process.env;
  return { ...process.env, ORVANE_SOCKET: SOCKET, ORVANE_TOKEN_FILE: TOKEN_FILE };
}

async function send(payload) {
  const json = JSON.stringify(payload);
  try {
    if (typeof Bun !== "undefined" && Bun.spawn) {
      const child = Bun.spawn([NOTIFY], { stdin: "pipe", stdout: "ignore", stderr: "ignore", env: forwarderEnv() });
      child.stdin.write(json);
      child.stdin.end();
      return;
    }
  } catch (_) {}
  try {
    const { spawn } = await import("node:child_process");
    const child = spawn(NOTIFY, [], { stdio: ["pipe", "ignore", "ignore"], env: forwarderEnv() });
    child.on("error", () => {});
    child.stdin.end(json);
  } catch (_) {}
}

export const OrvaneNotificationPlugin = async () => {
  const childSessions = new Set();
  return {
    event: async ({ event }) => {
      if (!process.env.ORVANE_PANE_ID && !process.env.MULVO_PANE_ID) return;
      const props = (event && event.properties) || {};
      if (event.type === "session.created") {
        if (props.info && props.info.parentID && props.sessionID) childSessions.add(props.sessionID);
        return;
      }
      if (event.type !== "session.status") return;
      const id = props.sessionID;
      if (!id || childSessions.has(id)) return;
      const type = props.status && props.status.type;
      const name = type === "idle" ? "Stop" : type === "busy" ? "UserPromptSubmit" : null;
      if (!name) return;
      await send({ session_id: id, hook_event_name: name, cwd: process.cwd(), source: "opencode" });
    },
  };
};
)SH";
    return s;
}

namespace {
// Both shells run the start-up line a new pane was given (or read a warm tab's from the terminal).
std::string startupCommandBlock() {
    return R"SH(
if [ -n "$ORVANE_STARTUP_COMMAND" ]; then
  _orvane_startup="$ORVANE_STARTUP_COMMAND"
  unset ORVANE_STARTUP_COMMAND
  if [ "$_orvane_startup" = "__orvane_warm__" ]; then
    stty -echo 2>/dev/null
    IFS= read -r _orvane_startup
    stty echo 2>/dev/null
  fi
  [ -n "$_orvane_startup" ] && eval "$_orvane_startup"
  unset _orvane_startup
fi
)SH";
}
} // namespace

std::string AIHookInstaller::zshIntegrationScript() {
    return R"ZSH(# Orvane shell integration — managed by Orvane, do not edit.
[ -d "$HOME/.orvane/bin" ] && export PATH="$HOME/.orvane/bin:$PATH"
_orvane_shims="$ORVANE_SHIM_DIR"
if [ -z "$_orvane_shims" ] && { [ -n "$MVK_TERMINAL_ID" ] || [ -n "$MULVO_PANE_ID" ]; }; then
  _orvane_shims="$HOME/.orvane/shims"
fi
if [ -n "$_orvane_shims" ] && [ -d "$_orvane_shims" ]; then
  export PATH="$_orvane_shims:$PATH"
  if [ -x "$_orvane_shims/claude" ]; then
    eval "claude() { ${(q)_orvane_shims}/claude \"\$@\"; }"
  fi
fi
unset _orvane_shims
[ -n "$ORVANE" ] || return 0

: ${ORVANE_NOTIFY_THRESHOLD:=30}
: ${ORVANE_IDLE_THRESHOLD:=5}
typeset -gA _orvane_never _orvane_no_idle
for _c in vi vim nvim emacs nano less more man top htop btop watch tmux screen tail claude codex agy; do
  _orvane_never[$_c]=1
done
for _c in ls cd pwd echo printf cat head tail wc date which type true false test export unset alias source . \
          hash dirs pushd popd bg fg jobs disown set setopt unsetopt bindkey autoload compdef zstyle git diff \
          grep rg find sed awk cut sort uniq tr tee touch mkdir rmdir cp mv ln rm chmod chown stat file; do
  _orvane_no_idle[$_c]=1
done
unset _c

_orvane_osc7_cwd() {
  emulate -L zsh
  local LC_ALL=C path_enc="" ch i
  for (( i = 1; i <= ${#PWD}; i++ )); do
    ch="${PWD[i]}"
    case "$ch" in
      [a-zA-Z0-9/._~-]) path_enc+="$ch" ;;
      *) path_enc+=$(printf '%%%02X' "'$ch") ;;
    esac
  done
  printf '\e]7;file://%s%s\e\\' "${HOST%%.*}" "$path_enc"
}
_orvane_osc9() {
  emulate -L zsh
  local LC_ALL=C msg="$1"
  msg="${msg//[$'\x00'-$'\x1f'$'\x7f']/}"
  msg="${msg//$'\xc2'[$'\x80'-$'\x9f']/}"
  printf '\e]9;%s\e\\' "$msg"
}
update_terminal_cwd() { }
omz_termsupport_cwd() { }
_orvane_kill_idle() {
  if [ -n "$_orvane_idle_pid" ]; then
    kill "$_orvane_idle_pid" 2>/dev/null
    wait "$_orvane_idle_pid" 2>/dev/null
    _orvane_idle_pid=""
  fi
}
_orvane_preexec() {
  _orvane_cmd_start=$SECONDS
  _orvane_cmd_name="${1%% *}"
  _orvane_kill_idle
  local base="${_orvane_cmd_name:t}"
  [ -n "${_orvane_never[$base]}" ] && return
  [ -n "${_orvane_no_idle[$base]}" ] && return
  { sleep "$ORVANE_IDLE_THRESHOLD"; _orvane_osc9 "⏳ $base may need your attention"; } &!
  _orvane_idle_pid=$!
}
_orvane_precmd() {
  local code=$?
  _orvane_osc7_cwd
  _orvane_kill_idle
  [ -n "$_orvane_cmd_start" ] || return
  local elapsed=$(( SECONDS - _orvane_cmd_start )) base="${_orvane_cmd_name:t}"
  _orvane_cmd_start=""
  _orvane_cmd_name=""
  (( elapsed < ORVANE_NOTIFY_THRESHOLD )) && return
  [ -n "${_orvane_never[$base]}" ] && return
  local mark="✅"
  [ $code -eq 0 ] || mark="❌"
  _orvane_osc9 "$mark $base finished (${elapsed}s)"
}
if autoload -Uz add-zsh-hook 2>/dev/null; then
  add-zsh-hook preexec _orvane_preexec
  add-zsh-hook precmd _orvane_precmd
fi
)ZSH" + startupCommandBlock();
}

std::string AIHookInstaller::bashIntegrationScript() {
    return R"BASH(# Orvane shell integration for bash — managed by Orvane, do not edit.
[ -d "$HOME/.orvane/bin" ] && export PATH="$HOME/.orvane/bin:$PATH"
_orvane_shims="$ORVANE_SHIM_DIR"
if [ -z "$_orvane_shims" ] && { [ -n "$MVK_TERMINAL_ID" ] || [ -n "$MULVO_PANE_ID" ]; }; then
  _orvane_shims="$HOME/.orvane/shims"
fi
if [ -n "$_orvane_shims" ] && [ -d "$_orvane_shims" ]; then
  export PATH="$_orvane_shims:$PATH"
  if [ -x "$_orvane_shims/claude" ]; then
    eval "claude() { $(printf '%q' "$_orvane_shims")/claude \"\$@\"; }"
  fi
fi
unset _orvane_shims
[ -n "$ORVANE" ] || return 0
case "$-" in *i*) ;; *) return 0 ;; esac

: "${ORVANE_NOTIFY_THRESHOLD:=30}"
: "${ORVANE_IDLE_THRESHOLD:=5}"
declare -gA _orvane_never _orvane_no_idle
for _c in vi vim nvim emacs nano less more man top htop btop watch tmux screen tail claude codex agy; do
  _orvane_never[$_c]=1
done
for _c in ls cd pwd echo printf cat head tail wc date which type true false test export unset alias source . \
          hash dirs pushd popd bg fg jobs disown set shopt bind complete git diff \
          grep rg find sed awk cut sort uniq tr tee touch mkdir rmdir cp mv ln rm chmod chown stat file; do
  _orvane_no_idle[$_c]=1
done
unset _c

_orvane_osc7_cwd() {
  local LC_ALL=C path_enc="" ch i
  for (( i = 0; i < ${#PWD}; i++ )); do
    ch="${PWD:i:1}"
    case "$ch" in
      [a-zA-Z0-9/._~-]) path_enc+="$ch" ;;
      *) path_enc+=$(printf '%%%02X' "'$ch") ;;
    esac
  done
  printf '\e]7;file://%s%s\e\\' "${HOSTNAME%%.*}" "$path_enc"
}
_orvane_osc9() {
  local LC_ALL=C msg="$1"
  msg="${msg//[$'\x01'-$'\x1f'$'\x7f']/}"
  msg="${msg//$'\xc2'[$'\x80'-$'\x9f']/}"
  printf '\e]9;%s\e\\' "$msg"
}
_orvane_kill_idle() {
  if [ -n "$_orvane_idle_pid" ]; then
    kill "$_orvane_idle_pid" 2>/dev/null
    wait "$_orvane_idle_pid" 2>/dev/null
    _orvane_idle_pid=""
  fi
}
_orvane_preexec() {
  [ -n "$_orvane_at_prompt" ] || return
  [ -n "$COMP_LINE" ] && return
  _orvane_at_prompt=""
  local line="$BASH_COMMAND"
  _orvane_cmd_start=$SECONDS
  _orvane_cmd_name="${line%% *}"
  _orvane_kill_idle
  local base="${_orvane_cmd_name##*/}"
  [ -n "${_orvane_never[$base]}" ] && return
  [ -n "${_orvane_no_idle[$base]}" ] && return
  { sleep "$ORVANE_IDLE_THRESHOLD"; _orvane_osc9 "⏳ $base may need your attention"; } &
  _orvane_idle_pid=$!
  disown "$_orvane_idle_pid" 2>/dev/null
}
_orvane_precmd() {
  local code=$?
  _orvane_osc7_cwd
  _orvane_kill_idle
  if [ -n "$_orvane_cmd_start" ]; then
    local elapsed=$(( SECONDS - _orvane_cmd_start )) base="${_orvane_cmd_name##*/}"
    _orvane_cmd_start=""
    _orvane_cmd_name=""
    if (( elapsed >= ORVANE_NOTIFY_THRESHOLD )) && [ -z "${_orvane_never[$base]}" ]; then
      local mark="✅"
      [ $code -eq 0 ] || mark="❌"
      _orvane_osc9 "$mark $base finished (${elapsed}s)"
    fi
  fi
  _orvane_at_prompt=1
}
_orvane_at_prompt=1
trap '_orvane_preexec' DEBUG
PROMPT_COMMAND="_orvane_precmd${PROMPT_COMMAND:+; $PROMPT_COMMAND}"
)BASH" + startupCommandBlock();
}

// ---- The agents' files

std::vector<std::string> AIHookInstaller::installCodexHooks(const Context& c) {
    Failures out;
    if (!isDirectory(c.home / ".codex")) return out;
    fs::path file = c.home / ".codex" / "hooks.json";
    auto f = readTheirs(file);
    if (!f.doc) {
        fail(out, "Failed to write codex hooks.json: " + *f.problem,
             "Codex's hooks were not added: " + tilde(c, file) + " was left alone because " + *f.problem + ".");
        return out;
    }
    std::string command = (c.hooksDir() / "codex-notify.sh").string() + " " + codexHookMarker;
    JSONValue ours = {{"hooks", JSONValue::array({commandHook(command, 10)})}};
    if (auto hooks = f.doc->valueAt({"hooks"}); hooks && !hooks->is_object()) f.doc->set({"hooks"}, JSONValue::object());
    for (const char* event : {"UserPromptSubmit", "Stop", "PermissionRequest"}) {
        auto list = f.doc->valueAt({"hooks", event});
        bool listOfObjects = list && list->is_array() &&
                             std::all_of(list->begin(), list->end(), [](const JSONValue& e) { return e.is_object(); });
        if (list && !listOfObjects) f.doc->set({"hooks", event}, JSONValue::array());
        // Already ours and current: leave the bytes alone.
        if (listOfObjects) {
            std::size_t mine = 0;
            bool current = false;
            for (const auto& e : *list)
                if (holdsCommandContaining(e, codexHookMarker)) {
                    ++mine;
                    current = e == ours;
                }
            if (mine == 1 && current && list->back() == ours) continue;
        }
        f.doc->removeElements({"hooks", event},
                              [](const JSONValue& e) { return holdsCommandContaining(e, codexHookMarker); });
        f.doc->append({"hooks", event}, ours);
    }
    saveTheirs(c, file, f, "codex hooks.json", out);
    return out;
}

std::vector<std::string> AIHookInstaller::installAgyHooks(const Context& c) {
    Failures out;
    if (!isDirectory(c.home / ".gemini" / "antigravity-cli")) return out;
    std::error_code ec;
    fs::create_directories(c.home / ".gemini" / "config", ec);
    fs::path file = c.home / ".gemini" / "config" / "hooks.json";
    auto f = readTheirs(file);
    if (!f.doc) {
        fail(out, "Failed to write agy hooks.json: " + *f.problem,
             "Antigravity's hooks were not added: " + tilde(c, file) + " was left alone because " + *f.problem +
                 ".");
        return out;
    }
    JSONValue group = {
        {"Stop", JSONValue::array({{{"hooks", JSONValue::array({commandHook(
                                                   (c.hooksDir() / "agy-notify.sh").string(), 10)})}}})}};
    f.doc->set({"orvane-notify"}, group);
    std::size_t before = out.size();
    saveTheirs(c, file, f, "agy hooks.json", out);
    if (out.size() != before) return out;
    // The file older versions wrote goes only when nothing in it is anybody else's.
    fs::path legacy = c.home / ".gemini" / "antigravity-cli" / "hooks.json";
    if (auto text = readWholeFile(legacy)) {
        auto v = parseJSON(*text);
        bool onlyOurs = v && v->is_object() && v->size() == 1 && v->contains("Stop") && (*v)["Stop"].is_object() &&
                        (*v)["Stop"].contains("hooks") && (*v)["Stop"]["hooks"].is_array();
        if (onlyOurs)
            for (const auto& h : (*v)["Stop"]["hooks"])
                onlyOurs = onlyOurs && h.is_object() && !h.empty() && h.contains("command") &&
                           h["command"].is_string() && h["command"].get<std::string>().ends_with("/agy-notify.sh");
        if (onlyOurs) fs::remove(legacy, ec);
    }
    return out;
}

std::vector<std::string> AIHookInstaller::mergeMcpServerEntry(const Context& c, bool registering,
                                                              const fs::path& installedMarker,
                                                              const fs::path& file, const JSONValue& entry,
                                                              const std::string& key, const std::string& label) {
    Failures out;
    if (!present(installedMarker)) return out;
    bool existed = present(file);
    if (!existed && !registering) return out;
    auto f = readTheirs(file);
    if (!f.doc) {
        fail(out, "Failed to write " + label + ": " + *f.problem,
             "Orvane's MCP server was not " + std::string(registering ? "added to " : "removed from ") +
                 tilde(c, file) + " because " + *f.problem + ".");
        return out;
    }
    auto container = f.doc->valueAt({key});
    if (container && !container->is_object()) return out;
    auto existing = f.doc->valueAt({key, "orvane"});
    auto isOurs = [&](const JSONValue& e) {
        if (!e.contains("command")) return false;
        const auto& cmd = e["command"];
        if (key == "mcp") return cmd.is_array() && !cmd.empty() && cmd[0].is_string() && cmd[0] == c.cli().string();
        return cmd.is_string() && cmd.get<std::string>() == c.cli().string();
    };
    if (existing && existing->is_object()) {
        if (!isOurs(*existing)) return out; // somebody else's server of that name
        if (registering)
            f.doc->set({key, "orvane"}, entry);
        else
            f.doc->remove({key, "orvane"});
    } else {
        if (!registering) return out;
        f.doc->set({key, "orvane"}, entry);
    }
    saveTheirs(c, file, f, label, out);
    return out;
}

std::optional<std::string> AIHookInstaller::codexConfigWithBlock(const std::string& text, const std::string& cli,
                                                                 bool registering) {
    auto trim = [](const std::string& s) {
        auto b = s.find_first_not_of(" \t\r\n");
        if (b == std::string::npos) return std::string();
        return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
    };
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        auto nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    std::optional<std::size_t> marker;
    for (std::size_t i = 0; i < lines.size() && !marker; ++i)
        if (trim(lines[i]).starts_with(codexMcpMarker)) marker = i;
    std::string result = text;
    if (marker) {
        std::size_t end = *marker + 1;
        if (end < lines.size() && trim(lines[end]) == "[mcp_servers.orvane]") ++end;
        while (end < lines.size() && !trim(lines[end]).starts_with("["))
            ++end;
        lines.erase(lines.begin() + static_cast<long>(*marker), lines.begin() + static_cast<long>(end));
        result.clear();
        for (std::size_t i = 0; i < lines.size(); ++i)
            result += (i ? "\n" : "") + lines[i];
    } else if (text.find("[mcp_servers.orvane]") != std::string::npos) {
        return std::nullopt; // the user's own table
    }
    if (registering) {
        if (!result.empty() && !result.ends_with("\n")) result += "\n";
        if (!result.empty() && !result.ends_with("\n\n")) result += "\n";
        // A TOML basic string: backslashes and quotes escaped, control characters as \u escapes.
        std::string quoted = "\"";
        for (unsigned char ch : cli) {
            if (ch == '\\' || ch == '"')
                quoted += '\\', quoted += static_cast<char>(ch);
            else if (ch < 0x20 || ch == 0x7F)
                quoted += fmt::format("\\u{:04X}", ch);
            else
                quoted += static_cast<char>(ch);
        }
        quoted += "\"";
        result += std::string(codexMcpMarker) + " \u2014 managed by Orvane, do not edit this block\n"
                  "[mcp_servers.orvane]\ncommand = " + quoted + "\nargs = [\"mcp\"]\n";
    }
    return result;
}

std::vector<std::string> AIHookInstaller::installCodexMcpServer(const Context& c, bool registering) {
    Failures out;
    if (!isDirectory(c.home / ".codex")) return out;
    fs::path file = c.home / ".codex" / "config.toml";
    std::string text;
    if (present(file)) {
        auto read = readWholeFile(file);
        if (!read) return out;
        text = *read;
    }
    auto next = codexConfigWithBlock(text, c.cli().string(), registering);
    if (!next || *next == text) return out;
    if (auto problem = writeTheirs(file, *next))
        fail(out, "Failed to write codex config.toml: " + *problem, "Could not update " + tilde(c, file) + ": " + *problem);
    return out;
}

std::optional<std::string> AIHookInstaller::rcWithBlock(const std::string& text, const std::string& scriptName) {
    if (text.find(scriptName) != std::string::npos) return std::nullopt;
    std::string block = "# Orvane\n[ -f \"$HOME/.orvane/" + scriptName + "\" ] && source \"$HOME/.orvane/" +
                        scriptName + "\"";
    const std::string legacy = "# Orvane\n[ -d \"$HOME/.orvane/bin\" ] && export PATH=\"$HOME/.orvane/bin:$PATH\"";
    if (text.find("# Orvane") != std::string::npos) {
        std::string replaced = text;
        bool changed = false;
        for (auto at = replaced.find(legacy); at != std::string::npos; at = replaced.find(legacy, at + block.size())) {
            replaced.replace(at, legacy.size(), block);
            changed = true;
        }
        return changed ? std::optional(replaced) : std::nullopt;
    }
    // One separator that uninstall can take back exactly: a blank line after a final newline,
    // else the missing newline.
    if (text.empty()) return block + "\n";
    return text + "\n" + block + "\n";
}

std::vector<std::string> AIHookInstaller::installShellIntegration(const Context& c) {
    Failures out;
    fs::path folder = c.home / ".orvane";
    struct Shell {
        const char* script;
        const char* rc;
        std::string text;
    };
    for (const auto& shell : {Shell{"shell-integration.zsh", ".zshrc", zshIntegrationScript()},
                              Shell{"shell-integration.bash", ".bashrc", bashIntegrationScript()}}) {
        // The home's ".orvane" folder is the default profile's; another profile does not make it.
        if (!isDirectory(folder)) {
            std::printf("[AIHookInstaller] Failed to write %s: %s does not exist\n", shell.script,
                        folder.c_str());
            std::fflush(stdout);
        } else {
            writeScriptIfChanged(shell.text, folder / shell.script, out);
        }
        fs::path rc = c.home / shell.rc;
        if (!present(rc)) continue;
        auto text = readWholeFile(rc);
        if (!text) continue;
        if (auto next = rcWithBlock(*text, shell.script))
            if (auto problem = writeTheirs(rc, *next))
                fail(out, std::string("Failed to write ") + shell.rc + ": " + *problem,
                     "Could not add Orvane's shell integration to " + tilde(c, rc) + ": " + *problem);
    }
    return out;
}

// ---- The run

namespace {

void append(Failures& out, Failures more) {
    out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

Failures mcpEntries(const Context& c, bool registering) {
    Failures out;
    JSONValue claude = {{"mcpServers", registering ? JSONValue{{"orvane", {{"type", "stdio"},
                                                                             {"command", c.cli().string()},
                                                                             {"args", {"mcp"}}}}}
                                                   : JSONValue::object()}};
    if (auto problem = writeOwnJSON(c.root / "claude-mcp.json", claude))
        fail(out, "Failed to write claude-mcp.json: " + *problem, "Could not write claude-mcp.json: " + *problem);
    if (!c.touchesAgentMcpFiles) return out;
    append(out, AIHookInstaller::installCodexMcpServer(c, registering));
    JSONValue plain = {{"command", c.cli().string()}, {"args", {"mcp"}}};
    append(out, AIHookInstaller::mergeMcpServerEntry(c, registering, c.home / ".gemini",
                                                     c.home / ".gemini/settings.json", plain, "mcpServers",
                                                     "gemini settings.json"));
    append(out, AIHookInstaller::mergeMcpServerEntry(c, registering, c.home / ".gemini/antigravity-cli",
                                                     c.home / ".gemini/config/mcp_config.json", plain, "mcpServers",
                                                     "antigravity mcp_config.json"));
    JSONValue copilot = {{"type", "local"}, {"command", c.cli().string()}, {"args", {"mcp"}}, {"tools", {"*"}}};
    append(out, AIHookInstaller::mergeMcpServerEntry(c, registering, c.home / ".copilot",
                                                     c.home / ".copilot/mcp-config.json", copilot, "mcpServers",
                                                     "copilot mcp-config.json"));
    fs::path opencode = c.home / ".config/opencode/opencode.json";
    bool fresh = !present(opencode);
    JSONValue oc = {{"type", "local"}, {"command", {c.cli().string(), "mcp"}}, {"enabled", true}};
    append(out, AIHookInstaller::mergeMcpServerEntry(c, registering, c.home / ".config/opencode", opencode, oc, "mcp",
                                                     "opencode.json"));
    if (fresh && registering && present(opencode))
        if (auto f = readTheirs(opencode); f.doc && !f.doc->valueAt({"$schema"})) {
            f.doc->set({"$schema"}, "https://opencode.ai/config.json");
            saveTheirs(c, opencode, f, "opencode.json", out);
        }
    return out;
}

} // namespace

std::vector<std::string> AIHookInstaller::performInstallation(const Context& c) {
    std::lock_guard guard(runLock);
    Failures out;
    std::error_code ec;
    for (const auto& dir : {c.binDir(), c.shimsDir(), c.hooksDir()}) {
        fs::create_directories(dir, ec);
        if (ec || !isDirectory(dir)) {
            std::string why = ec ? ec.message() : dir.string() + " is not a folder";
            fail(out, "Failed to create directories: " + why,
                 "Orvane could not set up the agents' hooks: " + why + ".");
            return out;
        }
        ::chmod(dir.c_str(), 0700);
    }
    for (auto [source, target] : {std::pair{"orvane-notify", "orvane-notify"}, std::pair{"orvane-cli", "orvane"}}) {
        fs::path from = c.executableDir / source;
        if (!c.executableDir.empty() && present(from)) copyBinaryIfChanged(from, c.binDir() / target, out);
    }
    writeScriptIfChanged(claudeShim(c), c.shimsDir() / "claude", out);
    fs::remove(c.binDir() / "claude", ec);

    auto hook = [&](const std::string& script, const std::string& matcher, int timeout) {
        return JSONValue::array({{{"matcher", matcher},
                                  {"hooks", JSONValue::array({commandHook((c.hooksDir() / script).string(), timeout)})}}});
    };
    JSONValue chromeEntry = hook("claude-chrome-ready.sh", "mcp__claude-in-chrome__.*", 20);
    writeOwnJSON(c.root / "claude-chrome-settings.json", {{"hooks", {{"PreToolUse", chromeEntry}}}});
    JSONValue settings = {{"hooks",
                           {{"SessionStart", hook("claude-session-context.sh", "", 10)},
                            {"UserPromptSubmit", hook("claude-notify.sh", "", 10)},
                            {"Notification", hook("claude-notify.sh", "", 10)},
                            {"SubagentStop", hook("claude-notify.sh", "", 10)},
                            {"Stop", hook("claude-notify.sh", "", 10)},
                            {"PreToolUse", chromeEntry}}}};
    if (auto problem = writeOwnJSON(c.root / "claude-settings.json", settings))
        fail(out, "Failed to write claude-settings.json: " + *problem,
             "Could not write Claude Code's settings layer: " + *problem);
    writeScriptIfChanged(claudeNotifyHookScript(c), c.hooksDir() / "claude-notify.sh", out);
    writeScriptIfChanged(claudeSessionContextScript(c), c.hooksDir() / "claude-session-context.sh", out);
    writeScriptIfChanged(claudeChromeReadyScript(c), c.hooksDir() / "claude-chrome-ready.sh", out);
    writeScriptIfChanged(claudeMulvoNotifyScript(c), c.hooksDir() / "claude-mulvo-notify.sh", out);
    fs::remove(c.binDir() / "codex", ec);
    writeScriptIfChanged(codexNotifyHookScript(c), c.hooksDir() / "codex-notify.sh", out);
    append(out, installCodexHooks(c));
    append(out, mcpEntries(c, c.mcpEnabled));
    writeScriptIfChanged(agyNotifyHookScript(c), c.hooksDir() / "agy-notify.sh", out);
    append(out, installAgyHooks(c));

    writeScriptIfChanged(copilotNotifyHookScript(c), c.hooksDir() / "copilot-notify.sh", out);
    fs::create_directories(c.root / "copilot-plugin", ec);
    writeOwnJSON(c.root / "copilot-plugin/plugin.json",
                 {{"name", "orvane"}, {"version", "1.0.0"}, {"description", "Reports Copilot session lifecycle to Orvane."}});
    auto copilotCommand = [&](const char* event) {
        return JSONValue::array({{{"type", "command"},
                                  {"bash", std::string("ORVANE_HOOK_EVENT=") + event + " " +
                                               shellQuoted((c.hooksDir() / "copilot-notify.sh").string())}}});
    };
    writeOwnJSON(c.root / "copilot-plugin/hooks.json",
                 {{"version", 1},
                  {"hooks",
                   {{"sessionStart", copilotCommand("SessionStart")},
                    {"userPromptSubmitted", copilotCommand("UserPromptSubmit")},
                    {"agentStop", copilotCommand("Stop")}}}});
    writeScriptIfChanged(copilotShim(c), c.shimsDir() / "copilot", out);
    fs::path stray = c.home / ".copilot/hooks.json";
    if (auto text = readWholeFile(stray)) {
        auto v = parseJSON(*text);
        std::size_t count = 0;
        bool onlyOurs = v && v->is_object() && v->contains("hooks") && (*v)["hooks"].is_object();
        if (onlyOurs)
            for (const auto& [event, list] : (*v)["hooks"].items()) {
                if (!list.is_array()) continue;
                for (const auto& h : list) {
                    ++count;
                    std::string cmd = h.is_object() && h.contains("bash") && h["bash"].is_string()
                                          ? h["bash"].get<std::string>()
                                      : h.is_object() && h.contains("command") && h["command"].is_string()
                                          ? h["command"].get<std::string>()
                                          : "";
                    onlyOurs = onlyOurs && cmd.find("/hooks/copilot-notify.sh") != std::string::npos;
                }
            }
        if (onlyOurs && count > 0) fs::remove(stray, ec);
    }
    for (auto [folder, parent] : {std::pair{c.home / ".config/opencode/plugin", c.home / ".config/opencode"},
                                  std::pair{c.home / ".opencode/plugins", c.home / ".opencode"}}) {
        if (!isDirectory(parent)) continue;
        fs::create_directories(folder, ec);
        writeScriptIfChanged(openCodePluginSource(c), folder / "orvane-notify.js", out);
    }
    writeScriptIfChanged(tmuxSetenvScript(), c.hooksDir() / "tmux-setenv.sh", out);
    append(out, installShellIntegration(c));
    fs::remove(c.home / ".orvane" / "com.orvane.gemini-oauth.key", ec);
    return out;
}

std::vector<std::string> AIHookInstaller::syncMcpServerEntries(const Context& c) {
    std::lock_guard guard(runLock);
    return mcpEntries(c, c.mcpEnabled);
}

InstallationGate& AIHookInstaller::installationGate() {
    // Entered only by the run that will leave it, so terminals of a process without one never wait.
    static InstallationGate gate;
    return gate;
}

void AIHookInstaller::installOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        installationGate().enter();
        std::thread([] {
            auto failures = performInstallation(Context::ofApplication());
            {
                std::lock_guard l(failuresLock);
                failuresOfLastRun = failures;
            }
            installationGate().leave();
            if (!failures.empty())
                MainQueue::async([failures] {
                    JSONValue lines = failures;
                    OrvaneNotificationCenter::shared().post("orvane.hookInstallationFailed", {},
                                                            {{"failures", lines}});
                });
        }).detach();
    });
}

std::vector<std::string> AIHookInstaller::lastFailures() {
    std::lock_guard l(failuresLock);
    return failuresOfLastRun;
}

} // namespace orvane
