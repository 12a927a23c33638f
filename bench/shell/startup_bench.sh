#!/usr/bin/env bash
# Time from process start to the first mapped main window: orvane beside the empty-window
# floor, alternating, in the same run. Prints the medians and their ratio.
set -u
# Both programs run in a desktop-like session: a session bus with the Secret Service already
# running, as on a desktop, so neither pays for starting a bus or a keyring.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session > /dev/null; then
  exec dbus-run-session -- "$0" "$@"
fi
BIN="$1"; FLOOR="$2"; RUNS="${3:-9}"
KEYRING_HOME=$(mktemp -d /tmp/orvane-bench-keyring-XXXXXX)
if command -v gnome-keyring-daemon > /dev/null; then
  HOME="$KEYRING_HOME" gnome-keyring-daemon --foreground --components=secrets > /dev/null 2>&1 &
  KEYRING_PID=$!
fi
trap '[ -n "${KEYRING_PID:-}" ] && kill $KEYRING_PID 2>/dev/null; rm -rf "$KEYRING_HOME"' EXIT
measure() {
  local work; work=$(mktemp -d /tmp/orvane-bench-XXXXXX)
  local start end
  start=$(date +%s%N)
  HOME="$work" ORVANE_PROFILE=bench ORVANE_TRACE_STARTUP=1 "$@" > "$work/log" 2>&1 &
  local pid=$!
  while ! grep -q "main window mapped" "$work/log" 2>/dev/null; do
    kill -0 $pid 2>/dev/null || { echo "exited early" >&2; break; }
    sleep 0.002
  done
  end=$(date +%s%N)
  kill -TERM $pid 2>/dev/null; wait $pid 2>/dev/null
  rm -rf "$work"
  echo $(( (end - start) / 1000 ))
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
measure "$FLOOR" > /dev/null; measure "$BIN/orvane-app" > /dev/null # warm caches
: > /tmp/orvane-bench-app; : > /tmp/orvane-bench-floor
for i in $(seq 1 "$RUNS"); do
  measure "$FLOOR" >> /tmp/orvane-bench-floor
  measure "$BIN/orvane-app" >> /tmp/orvane-bench-app
done
F=$(median < /tmp/orvane-bench-floor); A=$(median < /tmp/orvane-bench-app)
echo "floor (empty gtkmm window): ${F} us median of $RUNS"
echo "orvane main window:         ${A} us median of $RUNS"
awk -v a="$A" -v f="$F" 'BEGIN { printf "ratio: %.2f (goal <= 1.30)\n", a / f }'
