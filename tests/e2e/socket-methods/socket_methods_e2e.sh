#!/usr/bin/env bash
# Runs socket_methods_e2e.py on an X server and session bus of its own: the focus methods
# raise windows, which must not steal the focus of tests running beside this one.
set -u
BIN="$1"
HERE="$(cd "$(dirname "$0")" && pwd)"
if [ -z "${ORVANE_SOCKET_E2E_X:-}" ]; then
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
    DISPLAY=":$N" xdotool getmouselocation >/dev/null 2>&1 && break
    kill $XPID 2>/dev/null
    XPID=
  done
  [ -n "$XPID" ] || { echo "FAIL: no X server could be started"; exit 1; }
  RUNTIME=$(mktemp -d /tmp/orvane-socket-e2e-run-XXXXXX)
  chmod 700 "$RUNTIME"
  DISPLAY=":$N" XDG_RUNTIME_DIR="$RUNTIME" ORVANE_SOCKET_E2E_X=1 \
    env -u DBUS_SESSION_BUS_ADDRESS dbus-run-session -- "$0" "$@"
  STATUS=$?
  kill $XPID 2>/dev/null
  rm -rf "$RUNTIME"
  exit $STATUS
fi
export GDK_BACKEND=x11
exec /usr/bin/python3 "$HERE/socket_methods_e2e.py" "$BIN"
