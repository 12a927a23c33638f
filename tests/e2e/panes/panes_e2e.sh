#!/usr/bin/env bash
# Drives the pane area as a person would: a window with one real project tab, its controls
# found through the accessibility tree, pointer and keys through xdotool. Needs an X display
# and a session bus (scripts/test gives both). Screenshots of every state go to
# $ORVANE_PANES_SHOTS (default: a folder under /tmp that is kept).
set -u
BIN="$1"
HERE="$(cd "$(dirname "$0")" && pwd)"
# Our own X server on a free display: keys and pointer go to whatever has focus there.
if [ -z "${ORVANE_PANES_OWN_X:-}" ]; then
  XPID=
  for attempt in $(seq 1 20); do
    N=$(( 300 + RANDOM % 600 ))
    [ -e "/tmp/.X$N-lock" ] && continue
    Xvfb ":$N" -screen 0 1600x1000x24 -nolisten tcp 2>/dev/null &
    XPID=$!
    for i in $(seq 1 100); do
      DISPLAY=":$N" xdotool getmouselocation >/dev/null 2>&1 && break
      kill -0 $XPID 2>/dev/null || break
      sleep 0.05
    done
    if DISPLAY=":$N" xdotool getmouselocation >/dev/null 2>&1; then break; fi
    kill $XPID 2>/dev/null
    XPID=
  done
  [ -n "$XPID" ] || { echo "FAIL: no X server could be started"; exit 1; }
  export DISPLAY=":$N"
  ORVANE_PANES_OWN_X=1 "$0" "$@"
  STATUS=$?
  kill $XPID 2>/dev/null
  exit $STATUS
fi
# Our own session bus and runtime folder: the accessibility bus's socket lives there, and
# tests running side by side must not share it.
if [ -z "${ORVANE_PANES_OWN_BUS:-}" ]; then
  RUNTIME=$(mktemp -d /tmp/orvane-panes-run-XXXXXX)
  chmod 700 "$RUNTIME"
  trap 'rm -rf "$RUNTIME"' EXIT
  env -u DBUS_SESSION_BUS_ADDRESS ORVANE_PANES_OWN_BUS=1 XDG_RUNTIME_DIR="$RUNTIME" dbus-run-session -- "$0" "$@"
  exit $?
fi
export GDK_BACKEND=x11 GTK_A11Y=atspi NO_AT_BRIDGE=0
exec /usr/bin/python3 "$HERE/${2:-panes_e2e.py}" "$BIN"
