#!/usr/bin/env bash
# Runs a walk-through script against the real application on a display, session bus and home of
# its own. Arguments: BIN_DIR SCRIPT SHOT_DIR; the script gets BIN_DIR, and WORK and SHOTS.
set -u
if [ -z "${ORVANE_WALKTHROUGH_OWN_DISPLAY:-}" ]; then
  exec env -u DBUS_SESSION_BUS_ADDRESS ORVANE_WALKTHROUGH_OWN_DISPLAY=1 dbus-run-session -- \
    xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
BIN="$1"
SCRIPT="$2"
export SHOTS="$3"
export WORK=$(mktemp -d /tmp/orvane-walkthrough-XXXXXX)
PID=""
trap '[ -n "$PID" ] && kill -9 $PID 2>/dev/null; rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" ORVANE_PROFILE=e2e GDK_BACKEND=x11 NO_AT_BRIDGE=0 \
       GTK_A11Y=atspi XDG_RUNTIME_DIR="$WORK/run" SHELL=/bin/bash ORVANE_TRACE_STARTUP=1
mkdir -p "$HOME/.orvane-e2e" "$HOME/.orvane" "$WORK/run" "$SHOTS"
chmod 700 "$WORK/run"
# The panes run login shells; Debian's own ~/.profile reads ~/.bashrc, where the shell integration goes.
cp /etc/skel/.profile /etc/skel/.bashrc "$HOME/"
dbus-update-activation-environment HOME XDG_RUNTIME_DIR XDG_CONFIG_HOME DISPLAY XAUTHORITY
# A walk-through may start from settings of its own.
CONFIG='{"orvane.window.confirmClose": false}'
[ -n "${WALKTHROUGH_CONFIG:-}" ] && CONFIG="$WALKTHROUGH_CONFIG"
echo "$CONFIG" > "$HOME/.orvane-e2e/config.json"
. "$(dirname "$0")/start_app.sh"
/usr/bin/python3 "$SCRIPT" "$BIN"
RC=$?
[ $RC -eq 0 ] || { tail -30 "$WORK/app.log"; import -window root "$SHOTS/failure.png"; }
exit $RC
