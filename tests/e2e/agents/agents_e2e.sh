#!/usr/bin/env bash
# A stand-in agent in a real terminal pane runs the hook scripts that the installation put in
# place, with payloads real agents sent, and moves the pane through working, waiting and idle.
# Checked as users see it: the pane's state and attention, the desktop notification a real
# notification server received (and its click), the events "orvane-cli event subscribe" prints,
# the user's own entries in the agents' files, and uninstall giving those files back byte for byte.
set -u
# Its own session bus, so its notification server never meets another test's.
if [ -z "${ORVANE_AGENTS_OWN_BUS:-}" ]; then
  exec env -u DBUS_SESSION_BUS_ADDRESS ORVANE_AGENTS_OWN_BUS=1 dbus-run-session -- "$0" "$@"
fi
BIN="$1"
HERE="$2"
FIXTURES="$3"
WORK=$(mktemp -d /tmp/orvane-agents-e2e-XXXXXX)
PIDS=()
cleanup() {
  exec 3>&- 2>/dev/null
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  { echo "screen" >&3; sleep 1; } 2>/dev/null
  for f in host.log events.log notifications.log ns.out; do echo "--- $f"; cat "$WORK/$f" 2>/dev/null; done
  exit 1
}
# Waits up to $3 seconds for a line matching the pattern in the file.
wait_for() {
  local file="$1" pattern="$2" limit="${3:-15}"
  for _ in $(seq 1 $((limit * 10))); do
    grep -qE -- "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" ORVANE_PROFILE=e2e SHELL=/bin/bash
unset ORVANE_SOCKET ORVANE_PANE_ID ORVANE_TOKEN_FILE TMUX TMUX_PANE MULVO_PANE_ID ORVANE_CLAUDE_HOOKS
export AGENT_FIXTURES="$FIXTURES"
# The home's own ".orvane" (the installed copy's) holds the shell integration scripts.
mkdir -p "$HOME/.orvane" "$HOME/.codex" "$HOME/.gemini/antigravity-cli" "$HOME/.gemini/config" "$HOME/.config/opencode" \
         "$HOME/.local/bin" "$WORK/orig"

# The user's own configuration, with their entries, comments and layout.
cat > "$HOME/.codex/hooks.json" <<JSON
{
  "hooks": {
    "Stop": [
      { "hooks": [ { "type": "command", "command": "touch $WORK/user-hook-ran", "timeout": 5 } ] }
    ]
  },
  "version": 1
}
JSON
cat > "$HOME/.gemini/config/hooks.json" <<'JSON'
{
	/* the team's lint hook */
	"lint": {"Stop": [{"hooks": [{"type": "command", "command": "make lint"}]}]},
}
JSON
printf 'model = "o4"\n\n[projects."/home/u/x"]\ntrust_level = "trusted"' > "$HOME/.codex/config.toml"
printf '# my bash settings\nalias ll="ls -l"' > "$HOME/.bashrc"
printf 'export EDITOR=vim\n' > "$HOME/.zshrc"
# The panes run login shells; Debian's own ~/.profile reads ~/.bashrc and puts ~/.local/bin on PATH.
cp /etc/skel/.profile "$HOME/.profile"
for f in .codex/hooks.json .gemini/config/hooks.json .codex/config.toml .bashrc .zshrc; do
  mkdir -p "$WORK/orig/$(dirname "$f")"; cp "$HOME/$f" "$WORK/orig/$f"
done
cp "$HERE/stand-in-claude" "$HOME/.local/bin/claude"
cp "$HERE/stand-in-codex" "$HOME/.local/bin/codex"

/usr/bin/python3 "$HERE/notification_server.py" "$WORK/notifications.log" > "$WORK/ns.out" 2>&1 &
PIDS+=($!)
wait_for "$WORK/ns.out" "notification server ready" 10 || fail "no notification server"

mkfifo "$WORK/in"
"$BIN/orvane-agents-e2e-host" < "$WORK/in" > "$WORK/host.log" 2>&1 &
PIDS+=($!)
exec 3> "$WORK/in"
wait_for "$WORK/host.log" "^ready pane=" 30 || fail "host never ready"
PANE=$(sed -n 's/^ready pane=\([^ ]*\) leaf=.*/\1/p' "$WORK/host.log")
LEAF=$(sed -n 's/^ready pane=.* leaf=//p' "$WORK/host.log")
ROOT="$HOME/.orvane-e2e"
grep -q "installation failed" "$WORK/host.log" && fail "installation reported failures"

# What the installation wrote: private folders, executable scripts, quoted paths.
[ "$(stat -c %a "$ROOT/hooks")" = 700 ] || fail "hooks folder is $(stat -c %a "$ROOT/hooks")"
for s in hooks/claude-notify.sh hooks/codex-notify.sh shims/claude bin/orvane-notify bin/orvane; do
  [ "$(stat -c %a "$ROOT/$s")" = 755 ] || fail "$s is not 0755"
done
grep -qF "NOTIFY='$ROOT/bin/orvane-notify'" "$ROOT/hooks/claude-notify.sh" || fail "forwarder path not single-quoted"
/usr/bin/python3 - "$HOME" "$ROOT" <<'PY' || fail "agents' files not as expected"
import json, sys, re
home, root = sys.argv[1], sys.argv[2]
doc = json.load(open(home + "/.codex/hooks.json"))
stop = doc["hooks"]["Stop"]
assert stop[0]["hooks"][0]["command"].startswith("touch "), "user's hook not first"
assert stop[1]["hooks"][0]["command"] == root + "/hooks/codex-notify.sh # orvane-notify-hook", stop
for e in ("UserPromptSubmit", "PermissionRequest"):
    assert len(doc["hooks"][e]) == 1
gem = open(home + "/.gemini/config/hooks.json").read()
assert "/* the team's lint hook */" in gem and '"make lint"' in gem and "orvane-notify" in gem
assert "[ -f \"$HOME/.orvane/shell-integration.bash\" ]" in open(home + "/.bashrc").read()
assert open(home + "/.codex/config.toml").read().startswith('model = "o4"')
PY

"$BIN/orvane-cli" event subscribe 'agent.*' > "$WORK/events.log" 2>&1 &
PIDS+=($!)
sleep 0.5
event() { # state previous reason
  /usr/bin/python3 - "$WORK/events.log" "$LEAF" "$@" <<'PY'
import json, sys, time
log, pane, agent, state, previous, reason = sys.argv[1:7]
for _ in range(150):
    for line in open(log):
        line = line.strip()
        if not line.startswith("{"): continue
        e = json.loads(line)
        p = e.get("params", e)
        if p.get("paneId") == pane and p.get("agent") == agent and state in ("*", p.get("state")) \
           and str(p.get("previous")) == previous and str(p.get("reason")) == reason:
            sys.exit(0)
    time.sleep(0.1)
sys.exit(1)
PY
}

echo "type claude" >&3
event claude '*' None None || fail "no event for the agent's start"
# Before its first hook the agent counts as working while it prints, then idle once quiet for 12 s.
wait_for "$WORK/host.log" "published pane=$LEAF state=idle" 25 || fail "the quiet agent never became idle"
echo "screen" >&3
wait_for "$WORK/host.log" "stand-in up settings=claude-settings.json mcp=claude-mcp.json own-hooks=1" 10 ||
  fail "the shim did not start claude with Orvane's settings and MCP server"

echo "type prompt" >&3
wait_for "$WORK/host.log" "^pane state=working unread=0" 10 || fail "pane not working after the prompt"
event claude working idle None || fail "no working event"

echo "type ask" >&3
wait_for "$WORK/host.log" "^pane state=waiting unread=1 source=Claude message=Claude needs your permission to use Bash" 10 ||
  fail "pane not waiting with the agent's question"
wait_for "$WORK/host.log" "^toast kind=waiting source=Claude message=Claude needs your permission" 5 || fail "no toast"
event claude waiting working permission || fail "no waiting event with its reason"
wait_for "$WORK/notifications.log" '"summary": "claude — shop", "body": "Claude needs your permission to use Bash"' 10 ||
  fail "no desktop notification"
wait_for "$WORK/host.log" "^activated session=$PANE" 10 || fail "clicking the notification did not reach the pane"

echo "type stop" >&3
wait_for "$WORK/host.log" "^pane state=idle" 10 || fail "pane not idle after the agent stopped"
event claude idle waiting finished || fail "no idle event with reason finished"

echo "type quit" >&3
event claude exited idle exited || fail "no exit event after the agent left"

# Codex: the user's own Stop hook and ours both run.
echo "type codex" >&3
wait_for "$WORK/host.log" "^toast kind=.* source=Codex message=Renamed the cart helpers" 15 || fail "codex's hook did not arrive"
[ -e "$WORK/user-hook-ran" ] || fail "the user's own codex hook did not run"
echo "type " >&3

# Focus moving to another pane of the tab is announced at once, and back again.
"$BIN/orvane-cli" event subscribe 'pane.focused' > "$WORK/focus.log" 2>&1 &
PIDS+=($!)
sleep 0.5
echo "activate" >&3
echo "split" >&3
wait_for "$WORK/host.log" "^split leaf=[0-9a-fA-F-]{36}" 10 || fail "no second pane"
SECOND=$(sed -n 's/^split leaf=//p' "$WORK/host.log")
# Each within a second: the 2 s scan alone would often be late.
echo "focus $SECOND" >&3
wait_for "$WORK/focus.log" "\"paneId\": ?\"$SECOND\"" 1 || { cat "$WORK/focus.log"; fail "no pane.focused for the second pane"; }
echo "focus $LEAF" >&3
wait_for "$WORK/focus.log" "\"paneId\": ?\"$LEAF\"" 1 || { cat "$WORK/focus.log"; fail "no pane.focused back on the first pane"; }

# Uninstall takes out exactly what was added.
"$BIN/orvane-cli" uninstall --yes --profile e2e > "$WORK/uninstall.log" 2>&1 || fail "uninstall failed: $(cat "$WORK/uninstall.log")"
for f in .codex/hooks.json .gemini/config/hooks.json .codex/config.toml .bashrc .zshrc; do
  cmp -s "$HOME/$f" "$WORK/orig/$f" || { diff "$WORK/orig/$f" "$HOME/$f"; fail "$f differs after uninstall"; }
done
[ -e "$ROOT/hooks" ] && fail "hooks left after uninstall"
echo "type exit" >&3
echo "quit" >&3
echo PASS
exit 0
