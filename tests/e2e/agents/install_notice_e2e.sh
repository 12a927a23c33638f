#!/usr/bin/env bash
# When the hook installation cannot do its work, the user is told why: the real application,
# started with a storage root where the hooks folder cannot be made, shows a notice with the
# reason, found through the accessibility tree and dismissed with a real click.
set -u
# Its own display and session bus: the accessibility tree and the pointer are this test's alone.
if [ -z "${ORVANE_AGENTS_OWN_DISPLAY:-}" ]; then
  exec env -u DBUS_SESSION_BUS_ADDRESS ORVANE_AGENTS_OWN_DISPLAY=1 dbus-run-session -- \
    xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi
BIN="$1"
HERE="$2"
WORK=$(mktemp -d /tmp/orvane-agents-notice-XXXXXX)
PID=""
trap '[ -n "$PID" ] && kill $PID 2>/dev/null; rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" ORVANE_PROFILE=e2e GDK_BACKEND=x11 NO_AT_BRIDGE=0
mkdir -p "$HOME/.orvane-e2e"
echo "not a folder" > "$HOME/.orvane-e2e/hooks"
"$BIN/orvane-app" > "$WORK/app.log" 2>&1 &
PID=$!
/usr/bin/python3 "$HERE/find_notice.py" "$WORK/shot.png" || { cat "$WORK/app.log"; echo "FAIL: no notice"; exit 1; }
grep -q "\[AIHookInstaller\] Failed to create directories" "$WORK/app.log" || { echo "FAIL: no console line"; exit 1; }
[ -f "$HOME/.orvane-e2e/hooks" ] || { echo "FAIL: the file in the way was touched"; exit 1; }
[ -n "${ORVANE_KEEP_SCREENSHOT:-}" ] && cp "$WORK/shot.png" "$ORVANE_KEEP_SCREENSHOT"
echo PASS
