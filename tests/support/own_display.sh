#!/usr/bin/env bash
# Runs a command on an X server of its own (a free display) inside a session bus and runtime
# folder of its own, so tests that raise windows, type or click never take another test's focus
# and never share its accessibility bus. Usage: own_display.sh command [args...]
set -u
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
RUNTIME=$(mktemp -d /tmp/orvane-display-run-XXXXXX)
chmod 700 "$RUNTIME"
DISPLAY=":$N" XDG_RUNTIME_DIR="$RUNTIME" GDK_BACKEND=x11 \
  env -u DBUS_SESSION_BUS_ADDRESS dbus-run-session -- "$@"
STATUS=$?
kill $XPID 2>/dev/null
rm -rf "$RUNTIME"
exit $STATUS
