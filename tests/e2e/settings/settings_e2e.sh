#!/usr/bin/env bash
# Starts the real application with a terminal tab on its own display and runs the settings
# window walk-through against it. Arguments: BIN_DIR SHOT_DIR.
set -u
BIN="$1"
SHOTS="$2"
WORK=$(mktemp -d /tmp/orvane-settings-e2e-XXXXXX)
trap 'kill -9 ${PID:-} ${PORTAL:-} 2>/dev/null; rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
export ORVANE_PROFILE=e2e ORVANE_TRACE_STARTUP=1 GDK_BACKEND=x11 NO_AT_BRIDGE=0 GTK_A11Y=atspi
mkdir -p "$HOME/.orvane-e2e" "$XDG_DATA_HOME/applications" "$WORK/run"
chmod 700 "$WORK/run"
# The accessibility bus is started by the session bus: give it this test's own folders, so
# tests on other displays never share its socket.
export XDG_RUNTIME_DIR="$WORK/run"
dbus-update-activation-environment HOME XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_DATA_HOME DISPLAY XAUTHORITY
# One external editor this computer has, as its desktop file says.
printf '[Desktop Entry]\nType=Application\nName=Visual Studio Code\nExec=true %%F\n' \
    > "$XDG_DATA_HOME/applications/code.desktop"
mkdir -p "$HOME/.orvane-e2e/icon-packs/mocha"
echo '{"id": "mocha", "name": "Mocha", "recommendedAppearance": "dark"}' > "$HOME/.orvane-e2e/icon-packs/mocha/manifest.json"
echo '{"orvane.window.confirmClose": false}' > "$HOME/.orvane-e2e/config.json"
# The user's own Claude Code settings, which the hooks row must keep.
mkdir -p "$HOME/.claude"
printf '{\n  "model": "opus",\n  "permissions": {"allow": ["Bash(ls)"]}\n}\n' > "$HOME/.claude/settings.json"
# The desktop's light or dark scheme, switched by the test through this file.
export PORTAL_COMMANDS="$WORK/portal-commands"
/usr/bin/python3 "$(dirname "$0")/appearance_portal.py" "$PORTAL_COMMANDS" > "$WORK/portal.log" 2>&1 &
PORTAL=$!
for i in $(seq 1 50); do grep -q "portal ready" "$WORK/portal.log" && break; sleep 0.1; done
grep -q "portal ready" "$WORK/portal.log" || { cat "$WORK/portal.log"; echo "FAIL: no appearance portal"; exit 1; }

. "$(dirname "$0")/../start_app.sh"
/usr/bin/python3 "$(dirname "$0")/settings_ui.py" "$BIN" "$SHOTS"
RC=$?
[ $RC -eq 0 ] || { tail -30 "$WORK/app.log"; import -window root "$SHOTS/failure.png"; }
exit $RC
