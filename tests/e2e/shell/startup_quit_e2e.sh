#!/usr/bin/env bash
# The real application, as its users meet it, where start-up and quit have to hold:
# an unreadable settings file (the refusal over the socket, the one alert in the window, one
# copy per distinct content), settings changed from outside taking effect at once, theme.apply,
# a second launch while the first cannot answer, the migration of an old session file, and
# the quit ending the shared SSH control connections.
set -u
# Its own X server, session bus and accessibility bus: keys, pointer and the accessibility
# tree of one test never reach another running beside it.
if [ -z "${ORVANE_E2E_OWN_DISPLAY:-}" ]; then
    RUNTIME=$(mktemp -d /tmp/orvane-startup-run-XXXXXX); chmod 700 "$RUNTIME"
    ORVANE_E2E_OWN_DISPLAY=1 XDG_RUNTIME_DIR="$RUNTIME" env -u DBUS_SESSION_BUS_ADDRESS \
        dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
    RC=$?
    rm -rf "$RUNTIME"
    exit $RC
fi
BIN="$1"
HERE="$(cd "$(dirname "$0")" && pwd)"
WORK=$(mktemp -d /tmp/orvane-startup-e2e-XXXXXX)
PIDS=()
cleanup() {
    for p in "${PIDS[@]}"; do kill -CONT "$p" 2>/dev/null; kill -9 "$p" 2>/dev/null; done
    rm -rf "$WORK"
}
trap cleanup EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" GDK_BACKEND=x11 ORVANE_PROFILE=e2e ORVANE_TRACE_STARTUP=1
ROOT="$HOME/.orvane-e2e"
export ORVANE_ROOT="$ROOT"
mkdir -p "$ROOT"
CLI="$BIN/orvane-cli"
# Screenshots stay beside the test (CTest runs it in its own build folder) for a person to look at.
SHOTS="$PWD"
HELPER="/usr/bin/python3 $HERE/shell_e2e_helper.py"
fail() { echo "FAIL: $*"; for f in "$WORK"/*.log; do echo "== $f"; tail -20 "$f"; done; exit 1; }

start() { # log file; the application's pid ends up in APP
    "$BIN/orvane-app" > "$WORK/$1" 2>&1 &
    APP=$!
    PIDS+=("$APP")
    for i in $(seq 1 300); do grep -q "main window mapped" "$WORK/$1" && ls "$ROOT"/*.sock > /dev/null 2>&1 && return; sleep 0.1; done
    fail "the application never showed its window ($1)"
}
quit() {
    kill -TERM "$APP"
    wait "$APP" || fail "the application ended with status $?"
}

# 1. An unreadable settings file: a change is refused with why and where the copy is.
echo '{"orvane.quit.confirm": false, "broken' > "$ROOT/config.json"
BROKEN=$(cat "$ROOT/config.json")
start first.log
"$CLI" config set orvane.test.value 42 > "$WORK/set.out" 2> "$WORK/set.err" && fail "config set answered success on a read-only file"
grep -q "could not be read" "$WORK/set.err" || fail "refusal does not say why: $(cat "$WORK/set.err")"
grep -qF "$ROOT/config.unreadable.json" "$WORK/set.err" || fail "refusal does not name the copy: $(cat "$WORK/set.err")"
grep -q "= 42" "$WORK/set.out" && fail "the tool printed the value as set"
# The application tells the user once, in the window they see.
TEXT=$($HELPER dialog "Settings are not being saved" 15) || fail "no alert in the window"
echo "$TEXT" | grep -qF "$ROOT/config.unreadable.json" || fail "the alert does not name the copy: $TEXT"
import -window root "$SHOTS/startup-quit-unsaved-alert.png"
$HELPER press "Settings are not being saved" OK || fail "could not press OK"
sleep 0.5
[ "$($HELPER count "Settings are not being saved")" = 0 ] || fail "the alert stayed after OK"
"$CLI" config set orvane.appearance.mode dark > /dev/null 2>&1
sleep 1
[ "$($HELPER count "Settings are not being saved")" = 0 ] || fail "the alert came a second time"
quit
[ "$(cat "$ROOT/config.json")" = "$BROKEN" ] || fail "the unreadable file was overwritten"
# Later starts with the same content add no copy; another content gets its own.
start second.log; quit
start third.log; quit
[ "$(ls "$ROOT" | grep -c '^config.unreadable')" = 1 ] || fail "copies of one content: $(ls "$ROOT")"
echo '{"other broken' > "$ROOT/config.json"
start fourth.log; quit
[ "$(ls "$ROOT" | grep -c '^config.unreadable')" = 2 ] || fail "a new content was not kept: $(ls "$ROOT")"

# 2. A readable file: changes from outside take effect in the running application at once.
rm -f "$ROOT"/config*.json
echo '{"orvane.quit.confirm": false, "orvane.appearance.mode": "light"}' > "$ROOT/config.json"
start fifth.log
sleep 2
import -window root "$SHOTS/startup-quit-light.png"
"$CLI" config set orvane.appearance.mode dark > "$WORK/set2.out" 2>&1 || fail "config set failed: $(cat "$WORK/set2.out")"
sleep 1.5
import -window root "$SHOTS/startup-quit-dark.png"
LIGHT=$($HELPER brightness "$SHOTS/startup-quit-light.png"); DARK=$($HELPER brightness "$SHOTS/startup-quit-dark.png")
python3 -c "import sys; sys.exit(0 if $DARK + 60 < $LIGHT else 1)" || fail "the window did not turn dark (light $LIGHT, dark $DARK)"
# A terminal theme set from outside is read again: its preset colours follow.
"$CLI" config set orvane.terminal.theme.selection '{"preset":{"name":"Atom One Light"}}' > /dev/null 2>&1
# theme.apply with built-in themes changes the terminal and preview colours; unknown names change nothing.
REPLY=$($HELPER request theme.apply '{"mode":"light","terminal":"Orvane dark","preview":"Atom One Dark"}')
echo "$REPLY" | grep -q '"ok": true' || fail "theme.apply: $REPLY"
sleep 0.5
"$CLI" config get orvane.terminal.theme.colors --json > "$WORK/colors.json" 2>&1
grep -qi '"background": *"#0b1118"' "$WORK/colors.json" || grep -qi '0b1118' "$WORK/colors.json" || fail "terminal colours not applied: $(cat "$WORK/colors.json")"
"$CLI" config get orvane.preview.theme.selection --json > "$WORK/preview.json" 2>&1
grep -q "Atom One Dark" "$WORK/preview.json" || fail "preview theme not applied: $(cat "$WORK/preview.json")"
$HELPER request theme.apply '{"mode":"light","terminal":"No Such Theme"}' > /dev/null
sleep 0.5
"$CLI" config get orvane.terminal.theme.colors --json | grep -qi '0b1118' || fail "an unknown theme name changed the colours"
import -window root "$SHOTS/startup-quit-after-theme.png"

# 3. A second launch while the first cannot answer: it gives up, names the instance, starts nothing.
kill -STOP "$APP"
START=$(date +%s%N)
"$BIN/orvane-app" > "$WORK/second-launch.out" 2> "$WORK/second-launch.err" &
SECOND=$!
PIDS+=("$SECOND")
wait "$SECOND"
RC=$?
ELAPSED_MS=$(( ($(date +%s%N) - START) / 1000000 ))
kill -CONT "$APP"
[ $RC -ne 0 ] || fail "the second launch exited 0 without handing off"
grep -q "process $APP" "$WORK/second-launch.err" || fail "the message does not name the running instance: $(cat "$WORK/second-launch.err")"
grep -q "listening\|failed to create listener" "$WORK/second-launch.out" && fail "the second launch started a server"
[ $ELAPSED_MS -lt 5000 ] || fail "the second launch took ${ELAPSED_MS} ms"
"$CLI" status > /dev/null 2>&1 || fail "the first instance no longer answers"
# A crashed instance leaves its socket and token file; nobody holds the lock, so the next
# launch becomes the instance.
kill -9 "$APP"; wait "$APP" 2> /dev/null
ls "$ROOT"/*.sock > /dev/null 2>&1 || fail "the crash left no socket to test with"
start after-crash.log
"$CLI" status > /dev/null 2>&1 || fail "the launch after a crash does not answer"
quit

# 4. An old session file moves into the window session store once.
rm -rf "$ROOT/windows"
mkdir -p "$WORK/project"
printf '{"tabs":[{"kind":"project","rootPath":"%s","splitTree":{"isLeaf":true}}],"activeTabIndex":0}' "$WORK/project" > "$ROOT/session.json"
start sixth.log
sleep 1
quit
grep -q "migrated legacy session.json" "$WORK/sixth.log" || fail "the old session was not migrated"
[ -e "$ROOT/session.json" ] && fail "the old session file is still in place"
ls "$ROOT"/session.json.migrated-* > /dev/null 2>&1 || fail "the old session file was not archived"
python3 - "$ROOT/windows/index.json" <<'PY' || fail "the migrated window is not in the index"
import json, sys
assert len(json.load(open(sys.argv[1]))["entries"]) >= 1
PY

# 5. Quitting ends the shared SSH control connections: a master on a loopback sshd goes away.
if command -v /usr/sbin/sshd > /dev/null; then
    SSHD="$WORK/sshd"; mkdir -p "$SSHD" "$HOME/.ssh"
    ssh-keygen -q -t ed25519 -N '' -f "$SSHD/host" && ssh-keygen -q -t ed25519 -N '' -f "$HOME/.ssh/id_ed25519"
    cp "$HOME/.ssh/id_ed25519.pub" "$HOME/.ssh/authorized_keys"; chmod 700 "$HOME/.ssh"; chmod 600 "$HOME/.ssh/authorized_keys"
    PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    cat > "$SSHD/config" <<CFG
Port $PORT
ListenAddress 127.0.0.1
HostKey $SSHD/host
PidFile $SSHD/pid
AuthorizedKeysFile $HOME/.ssh/authorized_keys
StrictModes no
PasswordAuthentication no
UsePAM no
CFG
    /usr/sbin/sshd -D -e -f "$SSHD/config" 2> "$WORK/sshd.log" &
    PIDS+=("$!")
    sleep 0.5
    start seventh.log
    mkdir -p "$ROOT/ssh"; chmod 700 "$ROOT/ssh"
    CM="$ROOT/ssh/cm-e2e.sock"
    ssh -f -N -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -i "$HOME/.ssh/id_ed25519" \
        -o ControlMaster=yes -o ControlPath="$CM" -o ControlPersist=600 -p "$PORT" "$(id -un)@127.0.0.1" 2> "$WORK/ssh.log" \
        || fail "no control master: $(cat "$WORK/ssh.log")"
    ssh -o ControlPath="$CM" -O check placeholder 2> /dev/null || fail "the control master does not answer"
    MASTER=$(pgrep -f "ControlPath=$CM" | head -1)
    [ -n "$MASTER" ] || fail "no master process"
    quit
    sleep 0.5
    # An exited master nobody has reaped yet is a zombie, not a connection.
    STATE=$(ps -o stat= -p "$MASTER" 2> /dev/null | tr -d ' ')
    [ -n "$STATE" ] && [ "${STATE#Z}" = "$STATE" ] && { kill "$MASTER"; fail "the SSH control master outlived the quit"; }
    grep -q "disconnected by user" "$WORK/sshd.log" || fail "the server saw no end of the connection"
    [ -e "$CM" ] && fail "the control socket was left behind"
fi
echo "PASS"
